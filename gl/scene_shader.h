// The text of the scene shader: one fragment shader that computes every pixel
// of every frame from its position and the uniform V.
#pragma once

// NUL-terminated GLSL without a version directive, beginning "uniform vec3 V;".
extern const char* const sceneShaderSource;

// What the source is compiled with, as its first line, to draw one act only:
// the first act (scene time below 62 s) or the second (62 s up to 104 s).
extern const char* const FIRST_ACT_DEFINE;    // "#define FIRST_ACT\n"
extern const char* const SECOND_ACT_DEFINE;   // "#define SECOND_ACT\n"

// The beginning of sceneShaderSource that both acts build on: the uniform V,
// the scene time sceneTime (a global that main sets first), the screen position, the
// built-in operations with their fixed meanings (minOf, maxOf, clampOf,
// fractOf, mixOf, smoothstepOf), whole powers of bases of either sign
// (oddPower, evenPower) and the five shared functions. It has no main: a
// small program of its own can be appended to call the shared functions.
extern const char* const sceneSharedSource;
