// The scene's shader program: the scene shader compiled as a fragment-only
// program; the fixed-function vertex stage draws the tiles.
#pragma once

#include <GL/gl.h>

// Set by createSceneProgram; bound by the frame loop every frame.
extern GLuint sceneProgram;

// Builds a fragment-only program from `source` with glCreateShaderProgramv,
// looked up by name now. If it does not link, prints a line naming the
// program and the program's info log to standard error, and returns 0.
GLuint createFragmentProgram(const char* source, const char* name);

// Creates sceneProgram from sceneShaderSource. Needs the graphics context to
// be current. Returns false after reporting on standard error on failure.
bool createSceneProgram();
