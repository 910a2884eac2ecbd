// The text of the scene shader: one fragment shader that computes every pixel
// of every frame from its position and the uniform V.
#pragma once

// NUL-terminated GLSL without a version directive, beginning "uniform vec3 V;".
extern const char* const sceneShaderSource;

// The beginning of sceneShaderSource that both acts build on: the uniform V,
// the scene time sceneTime (a global that main sets first), the screen position, the
// built-in operations with their fixed meanings (minOf, maxOf, clampOf,
// fractOf, mixOf, smoothstepOf), whole powers of bases of either sign
// (oddPower, evenPower) and the five shared functions. It has no main: a
// small program of its own can be appended to call the shared functions.
extern const char* const sceneSharedSource;
