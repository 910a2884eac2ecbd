// The scene's shader programs: the scene shader compiled as fragment-only
// programs; the fixed-function vertex stage draws the tiles.
#pragma once

#include <GL/gl.h>

#include "problem.h"

// The whole scene, both acts, the act chosen per pixel by the time: the
// program as first written, which the tests compare the others with. Set by
// createWholeSceneProgram.
extern GLuint sceneProgram;

// The scene compiled for one act each (the act chosen when it is compiled),
// so that no pixel works out the act that is not on screen; what the frames
// are drawn with. The first act has a program for each stretch of time in
// which another layer fades in, each without the layers still faded out
// there: [0] the slices alone, up to 10 s; [1] with the contour lines, up to
// 31 s; [2] with the light points, up to 46.5 s; [3] with the terrain
// surface, up to 62 s. They take the values each frame's pixels share from
// frame_constants.h. Set by createSceneProgram.
constexpr int FIRST_ACT_PROGRAMS = 4;
extern GLuint firstActPrograms[FIRST_ACT_PROGRAMS];
extern GLuint secondActProgram;

// Builds a fragment-only program from the strings of `sources`, joined in
// order, with glCreateShaderProgramv, into `program`.
// If it does not link, the Problem names the program ("the <name> does not
// link:") and holds its info log on the lines after.
Problem createFragmentProgram(const char* source, const char* name, GLuint& program);
Problem createFragmentProgram(const char* const* sources, int count, const char* name, GLuint& program);

// Creates the act programs and the frame constants from sceneShaderSource.
// Needs the graphics context to be current.
Problem createSceneProgram();

// Creates sceneProgram from sceneShaderSource.
Problem createWholeSceneProgram();

// The program that draws the frame at time t (whole milliseconds): the
// first act's of its stretch while the scene time is below 62 s, the second
// act's below 104 s, and from then on none (0): the scene is black there.
// The scene time is the shader's own, t × 0.001 as one single-precision
// product.
GLuint sceneProgramAt(int t);
