// The scene's shader program: the scene shader compiled as a fragment-only
// program; the fixed-function vertex stage draws the tiles.
#pragma once

#include <GL/gl.h>

#include "problem.h"

// Set by createSceneProgram; bound by the frame loop every frame.
extern GLuint sceneProgram;

// Builds a fragment-only program from `source` with glCreateShaderProgramv,
// looked up by name now, into `program`. If it does not link, the Problem
// names the program ("the <name> does not link:") and holds its info log on
// the lines after.
Problem createFragmentProgram(const char* source, const char* name, GLuint& program);

// Creates sceneProgram from sceneShaderSource. Needs the graphics context to
// be current.
Problem createSceneProgram();
