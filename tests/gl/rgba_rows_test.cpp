#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "rgba_rows.h"

namespace {

// Both ways of packing (the fast one and the one a processor without SSSE3
// runs), every count from none to past a few of the four-pixel steps, at an
// offset from any alignment; no byte before or after the RGB pixels is
// written.
TEST(RgbaRows, PackKeepsTheFirstThreeBytesOfEachPixel)
{
    const struct {
        const char* name;
        void (*pack)(const unsigned char*, unsigned char*, size_t);
    } ways[] = {{"packRgbaToRgb", packRgbaToRgb}, {"packRgbaToRgbEachPixel", packRgbaToRgbEachPixel}};
    std::mt19937 random(7);
    for (const auto& way : ways)
        for (size_t count = 0; count <= 41; ++count) {
            std::vector<unsigned char> rgba(count * 4 + 1), rgb(count * 3 + 2, 0xA5);
            for (unsigned char& byte : rgba) byte = (unsigned char)random();
            way.pack(rgba.data() + 1, rgb.data() + 1, count);
            for (size_t i = 0; i < count; ++i)
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(rgba[1 + 4 * i + k], rgb[1 + 3 * i + k]) << way.name << ", pixel " << i << " of " << count;
            EXPECT_EQ(0xA5, rgb.front()) << way.name << ", " << count;
            EXPECT_EQ(0xA5, rgb.back()) << way.name << ", " << count;
        }
}

}  // namespace
