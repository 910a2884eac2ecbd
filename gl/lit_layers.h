// The light-point layers that light each pixel of a frame, found once per
// frame instead of with one hash per layer in every pixel, and handed to the
// first act's programs with the light points as a texture.
//
// A layer lights a pixel where its grid coordinate ky there is above 935 and
// the cell (floor kx, floor ky) is lit. kx depends on the pixel's column and
// ky on its row only, so a program built from the scene shader works them
// out for every column and row of the frame (LIGHT_POINT_GRID, the same
// arithmetic as the pixel's); whether a cell is lit is known from the lit
// cells (light_point_cells.h). Each pixel then gets the bits litLayers in
// the scene shader would give it: 2^i for layer i below 20 in the first
// float, 2^(i - 20) for layer i from 20 in the second.
#pragma once

#include <vector>

#include "picture_format.h"
#include "problem.h"

// The texture unit the lit layers are bound to; a program compiled with
// LIT_LAYERS_TEXTURE reads them there.
constexpr int LIT_LAYERS_TEXTURE_UNIT = 1;

// Builds the grid program, the lit cells and the texture. Needs the graphics
// context to be current.
Problem createLitLayers();

// Works out the lit layers of the frame of `size` at time t (whole
// milliseconds) into litLayersImage and the texture, bound to texture unit
// LIT_LAYERS_TEXTURE_UNIT. The framebuffer and viewport bound before are
// bound again afterwards; no program is left in use.
void setLitLayers(const FrameSize& size, int t);

// The lit layers of the last frame set: size.height rows of size.width
// pixels, bottom row first, two floats per pixel as above.
const std::vector<float>& litLayersImage();
