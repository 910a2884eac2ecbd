// RGBA pixels packed to RGB: the read-back's last step. Reading a frame as
// RGBA copies the drawable's bytes as they are, and dropping each fourth
// byte here gives exactly the bytes an RGB read-back gives, at well under
// half its cost on llvmpipe, whose own RGBA-to-RGB loop goes pixel by pixel.
#pragma once

#include <cstddef>

// Writes the first three bytes of each of the `count` 4-byte pixels at
// `rgba` to `rgb`, 3 bytes a pixel, no gap. The two must not overlap.
void packRgbaToRgb(const unsigned char* rgba, unsigned char* rgb, size_t count);

// The same a pixel at a time: what packRgbaToRgb does on a processor without
// SSSE3, and for its last few pixels on one with it.
void packRgbaToRgbEachPixel(const unsigned char* rgba, unsigned char* rgb, size_t count);
