// The scene's shader programs: the scene shader compiled as fragment-only
// programs (fragment_program.h), and which of them draws each frame.
#pragma once

#include <GL/gl.h>

#include "frame_constants.h"
#include "problem.h"

// One of the scene's programs, whether it takes the first act's frame
// constants (frame_constants.h) and where, and whether it reads the light
// points' lit layers (lit_layers.h).
struct SceneProgram {
    GLuint program = 0;
    bool takesFrameConstants = false;
    FrameConstantsUniforms constants;   // where it takes them
    bool takesLitLayers = false;
};

// The scene compiled for one act each (the act chosen when it is compiled),
// so that no pixel works out the act that is not on screen; what the frames
// are drawn with. The first act has a program for each stretch of time in
// which another layer fades in, each without the layers still faded out
// there: [0] the slices alone, up to 10 s; [1] with the contour lines, up to
// 31 s; [2] with the light points, up to 46.5 s; [3] with the terrain
// surface, up to 62 s. They take the frame constants, and those with the
// light points read their lit layers.
constexpr int FIRST_ACT_PROGRAMS = 4;
struct ScenePrograms {
    SceneProgram firstAct[FIRST_ACT_PROGRAMS];
    SceneProgram secondAct;
};

// Creates the act programs, the frame constants and the lit layers from
// sceneShaderSource. Needs the graphics context to be current.
Problem createScenePrograms(ScenePrograms& programs);

// Creates (again) only the act programs, from `source`, a scene shader of
// the same uniforms: for comparing what another shader draws, with the frame
// constants and lit layers createScenePrograms made.
Problem createActPrograms(ScenePrograms& programs, const char* source);

// The whole scene, both acts, the act chosen per pixel by the time: the
// reference program, which the tests compare the others with.
Problem createWholeSceneProgram(SceneProgram& program);

// The program of `programs` that draws the frame at time t (whole
// milliseconds): the first act's of its stretch while the scene time is
// below 62 s, the second act's below 104 s, and from then on none (nullptr):
// the scene is black there. The scene time is the shader's own, t × 0.001 as
// one single-precision product.
const SceneProgram* sceneProgramAt(const ScenePrograms& programs, int t);
