/*
 * Encodes a frame with libpng into a file that the caller has opened and still owns afterwards. A
 * libpng error leaves through onPngError, which stores the text and jumps back into writeFramePng,
 * where the structures are freed and the text becomes the Problem.
 */
#include "frame_png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "picture_format.h"

namespace {

struct PngErrorState {
    std::jmp_buf jump;
    char message[256];
};

// libpng requires that an error handler never returns, hence the jump. The message is copied
// first, cut to 255 characters if longer.
void onPngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void onPngWarning(png_structp, png_const_charp)
{
}

}  // namespace

Problem writeFramePng(FILE* file, const unsigned char* frame, const FrameSize& size)
{
    static PngErrorState state;   // outside the longjmp's reach of locals
    state.message[0] = '\0';
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // This covers both failures, since info is also null when png could not be made.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Problem{"out of memory"};
    }
    // Set before the first call that can raise an error. png and info do not change after it, so
    // their values still hold after the jump.
    if (setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        return Problem{state.message[0] ? state.message : "cannot write the picture"};
    }

    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size.width), png_uint_32(size.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The frame holds the bottom row first; a picture file starts at the top.
    for (int row = size.height - 1; row >= 0; --row)
        png_write_row(png, frame + size_t(row) * size_t(size.width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    // stdio buffers the output, so a write error such as a full disk may show only here.
    if (std::fflush(file) != 0) return Problem{std::strerror(errno)};
    return {};
}
