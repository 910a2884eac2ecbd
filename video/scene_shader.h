// The text of the scene shader: one fragment shader that computes every pixel
// of every frame from its position and the uniform V.
#pragma once

// NUL-terminated GLSL without a version directive, beginning "uniform vec3 V;".
extern const char* const sceneShaderSource;
