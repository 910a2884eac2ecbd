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

// The first act's constants of one frame, as read back, with the slice
// planes' reach for its superquadric (slice_reach.h).
constexpr int FIRST_ACT_CONSTANTS_FLOATS = 33 * 4;
struct FrameConstants {
    float texels[FIRST_ACT_CONSTANTS_FLOATS] = {};
    float sliceReachSquared = 0;
};

// Works out the constants of the frame of `size` at time t (whole
// milliseconds); the framebuffer and viewport bound before are bound again
// afterwards, and no program is left in use.
FrameConstants workOutFrameConstants(const FrameSize& size, int t);

// Sets `constants` in `program` at `uniforms`, leaving it in use.
void setFrameConstants(GLuint program, const FrameConstantsUniforms& uniforms, const FrameConstants& constants);
