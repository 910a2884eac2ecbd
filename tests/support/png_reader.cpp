/*
 * Decodes a picture to RGB with libpng's simplified interface, and opens the file a second time
 * with the low-level one for the colour type and depth it is stored in, which the conversion
 * hides.
 */
#include "png_reader.h"

#include <cstdio>
#include <png.h>

PngPicture readPng(const std::string& path)
{
    PngPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        picture.error = image.message;
        return picture;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);

    // The header's own colour type and depth, read with the low-level reader.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng jumps back here on an error; the two fields then keep -1 and 0.
        if (!setjmp(png_jmpbuf(png))) {
            png_init_io(png, file);
            png_read_info(png, info);
            picture.colorType = png_get_color_type(png, info);
            picture.bitDepth = png_get_bit_depth(png, info);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
    }

    image.format = PNG_FORMAT_RGB;
    // The size macro depends on the format set above: 5 by 2 pixels in RGB take 30 bytes.
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        picture.error = image.message;
        picture.pixels.clear();
    }
    return picture;
}
