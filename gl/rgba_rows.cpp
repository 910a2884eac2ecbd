#include "rgba_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RGBA_ROWS_SSSE3 1
#endif

// The 4-byte copy's last byte is written over by the next pixel's, so only
// the last pixel copies 3.
void packRgbaToRgbEachPixel(const unsigned char* rgba, unsigned char* rgb, size_t count)
{
    if (count == 0) return;
    for (size_t i = 0; i + 1 < count; ++i) std::memcpy(rgb + 3 * i, rgba + 4 * i, 4);
    std::memcpy(rgb + 3 * (count - 1), rgba + 4 * (count - 1), 3);
}

namespace {

#if defined(RGBA_ROWS_SSSE3)
// Four pixels a step: one byte shuffle turns 16 bytes of RGBA into 12 of RGB
// and 4 zeros, which the next step, or the last few pixels packed one at a
// time, write over. A step runs only while at least 2 pixels follow its 4,
// so the 16-byte store never passes the end of rgb; the 2 to 5 pixels left
// go a pixel at a time.
__attribute__((target("ssse3"))) void packFourPixels(const unsigned char* rgba, unsigned char* rgb, size_t count)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i), _mm_shuffle_epi8(pixels, order));
    }
    packRgbaToRgbEachPixel(rgba + 4 * i, rgb + 3 * i, count - i);
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

void packRgbaToRgb(const unsigned char* rgba, unsigned char* rgb, size_t count)
{
#if defined(RGBA_ROWS_SSSE3)
    if (hasSsse3()) {
        packFourPixels(rgba, rgb, count);
        return;
    }
#endif
    packRgbaToRgbEachPixel(rgba, rgb, count);
}
