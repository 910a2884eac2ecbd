#include "scene_shader.h"

// The source is put together from one raw string per piece: the uniform, the
// first act, the second act and the frame's main routine. Shared functions
// and the acts' helpers go in pieces of their own before the acts that use
// them. The shading language here has no implicit int-to-float conversion,
// so every constant is written as a float.
//
// V.x and V.y are the frame's width and height in pixels, V.z the frame's
// time in whole milliseconds.
const char* const sceneShaderSource =

R"glsl(uniform vec3 V;
)glsl"

// ---------------------------------------------------------------- first act
// Scene time below 62 s. c is the screen position, T the scene time.
R"glsl(
vec3 firstAct(vec2 c, float T)
{
    return vec3(0.0);
}
)glsl"

// --------------------------------------------------------------- second act
// Scene time from 62 s up to 104 s.
R"glsl(
vec3 secondAct(vec2 c, float T)
{
    return vec3(0.0);
}
)glsl"

// --------------------------------------------------------- the frame itself
R"glsl(
// Scene time in seconds: one single-precision product, not a division.
float sceneTime()
{
    return V.z * 0.001;
}

// The pixel's position with the picture's centre at (0, 0): x runs from
// -0.7 at the left edge to 0.7 at the right edge, and y keeps the same scale,
// about -0.394 at the bottom to 0.394 at the top.
vec2 screenPos()
{
    vec2 v = vec2(gl_FragCoord.x / V.x, gl_FragCoord.y / V.y);
    float A = V.x / V.y;
    return vec2((v.x - 0.5) / 1.0 * 1.4, (v.y - 0.5) / A * 1.4);
}

void main()
{
    float T = sceneTime();
    vec2 c = screenPos();
    vec3 u = vec3(0.0);
    if (T < 62.0) {
        u = firstAct(c, T);
    } else if (T < 104.0) {
        u = secondAct(c, T);
    }
    // From 104 s on the picture stays black. The colour is not clamped here:
    // the 8-bit drawable clamps each component to [0, 1].
    gl_FragColor = vec4(u, 1.0);
}
)glsl";
