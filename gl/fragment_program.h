// Fragment-only shader programs, which the fixed-function vertex stage draws
// with, and the scene's uniform V that every one of the scene's programs
// takes.
#pragma once

#include <GL/gl.h>

#include "picture_format.h"
#include "problem.h"

// Builds a fragment-only program from the strings of `sources`, joined in
// order, with glCreateShaderProgramv, into `program` (0 if it fails). The
// Problem names the program: "cannot build the <name>: ..." where the driver
// makes none, or "the <name> does not link:" with its info log on the lines
// after. Needs the graphics context to be current.
Problem createFragmentProgram(const char* source, const char* name, GLuint& program);
Problem createFragmentProgram(const char* const* sources, int count, const char* name, GLuint& program);

// Sets the uniform V of `program`, which is in use, looked up by name, to
// (width, height, t) of a frame of `size` at time t (whole milliseconds).
void setSceneTime(GLuint program, const FrameSize& size, int t);
