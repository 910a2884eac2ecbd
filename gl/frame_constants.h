// The first act's frame constants: the values that every pixel of a frame
// shares (for each contour plane, slice plane and light-point layer, and the
// superquadric's form). A one-row program built from the scene shader works
// them out once per frame; they are read back as floats, bit for bit, and
// set as uniforms of the first act's program, so that no pixel works them
// out again.
#pragma once

#include <GL/gl.h>

#include "problem.h"

// How many programs can take the constants.
constexpr int FRAME_CONSTANTS_PROGRAMS = 4;

// Builds the constants program and the float framebuffer it draws into, and
// looks up the uniforms of each of the `count` programs (each built with
// FIRST_ACT and FRAME_CONSTANTS; at most FRAME_CONSTANTS_PROGRAMS). Needs the
// graphics context to be current.
Problem createFrameConstants(const GLuint* programs, int count);

// If `program` is one of those, works out the constants of the frame at time
// t (whole milliseconds) and sets them in it, and leaves it in use; the
// scene's framebuffer and viewport are bound again afterwards. Any other
// program is left alone.
void setFrameConstants(GLuint program, int t);
