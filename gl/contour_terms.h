// The contour lines' terms: the parts of the terrain's height at the cut of
// each contour plane that depend on a pixel's column alone, found once per
// frame for every column and plane instead of with three sines and cosines
// per plane in every pixel, and handed to the first act's programs with the
// contour lines as a texture.
//
// At plane i (depth g) the cut's x is c.x (1 + g), and c.x depends on the
// pixel's column only, so a program built from the scene shader (compiled
// with CONTOUR_TERMS) works the terms out for every column and plane with the
// same arithmetic as the pixel's: sin(5 x) / 15 + cos(x + 1.5) / 3 and
// cos(x + 2), as floats, read by the pixel as they are.
#pragma once

#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "tile_plan.h"

// The texture unit the terms are bound to; a program compiled with
// CONTOUR_TERMS_TEXTURE reads them there.
constexpr int CONTOUR_TERMS_TEXTURE_UNIT = 2;

// Builds the terms' program, texture and frame buffer. Needs the graphics
// context to be current.
Problem createContourTerms();

// The first and last contour plane (0 to 29) whose line can reach a pixel
// of a tile; first above last where none can.
struct PlaneSpan {
    float first = 0;
    float last = 29;
};

// The planes whose lines can reach each tile of a frame of `size` at time t
// (whole milliseconds), in the order of `reaches` (tileReaches): a plane
// outside them has |delta| of at least 1, a falloff of 0 and a line of
// exactly 0, at every pixel of the tile below the horizon. Worked out in
// double precision from the terrain's height at each plane's cut at each
// column (the scene's own formulas), with a margin on delta far above the
// difference between that and the shader's single-precision arithmetic.
// Where a plane's cut is at depth g and the terrain's height there is H,
// delta = s (1 + g) - 1.5 + waveAmount H for s = -c.y, so the plane reaches
// the pixels with s between (0.5 - waveAmount H) / (1 + g) and
// (2.5 - waveAmount H) / (1 + g).
std::vector<PlaneSpan> contourPlanesOfTiles(const FrameSize& size, const std::vector<TileReach>& reaches, int t);

// Works out the terms of the frame of `size` at time t (whole milliseconds)
// into the texture, bound to texture unit CONTOUR_TERMS_TEXTURE_UNIT. The
// framebuffer and viewport bound before are bound again afterwards; no
// program is left in use.
void setContourTerms(const FrameSize& size, int t);
