// The first act's frame constants: the values that every pixel of a frame
// shares (for each contour plane, slice plane and light-point layer, and the
// superquadric's form). A one-row program built from the scene shader works
// them out once per frame; they are read back as floats, bit for bit, and
// set as uniforms of the first act's program, so that no pixel works them
// out again.
#pragma once

#include <GL/gl.h>

#include "picture_format.h"
#include "problem.h"

// Where a program built with FIRST_ACT and FRAME_CONSTANTS takes the
// constants: its uniforms' locations.
struct FrameConstantsUniforms {
    GLint contourWaves = -1;
    GLint xFactorsZoom = -1;
    GLint yFactorsE = -1;
    GLint zFactorsSigma = -1;
    GLint sliceReachSquared = -1;
};

// Builds the constants program and the float framebuffer it draws into.
// Needs the graphics context to be current, with the scene's framebuffer
// bound.
Problem createFrameConstants();

// The locations of the constants' uniforms in `program`.
FrameConstantsUniforms frameConstantsUniforms(GLuint program);

// Works out the constants of the frame of `size` at time t (whole
// milliseconds) and sets them in `program` at `uniforms`, with the slice
// planes' reach for that superquadric (slice_reach.h), leaving it in use;
// the framebuffer and viewport bound before are bound again afterwards.
void setFrameConstants(GLuint program, const FrameConstantsUniforms& uniforms, const FrameSize& size, int t);
