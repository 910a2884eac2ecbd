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

#include "picture_format.h"
#include "problem.h"

// The texture unit the terms are bound to; a program compiled with
// CONTOUR_TERMS_TEXTURE reads them there.
constexpr int CONTOUR_TERMS_TEXTURE_UNIT = 2;

// Builds the terms' program, texture and frame buffer. Needs the graphics
// context to be current.
Problem createContourTerms();

// Works out the terms of the frame of `size` at time t (whole milliseconds)
// into the texture, bound to texture unit CONTOUR_TERMS_TEXTURE_UNIT. The
// framebuffer and viewport bound before are bound again afterwards; no
// program is left in use.
void setContourTerms(const FrameSize& size, int t);
