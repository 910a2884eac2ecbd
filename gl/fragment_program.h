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

// Makes a float texture of `width` x `height` (`internalFormat`, such as
// GL_RG32F, its texels given as `format`) with nearest filtering and a frame
// buffer that draws into it, into `texture` and `framebuffer`; turns off the
// clamping of colours to [0, 1] for drawing and reading, so that values are
// written and read as the floats they are; binds the frame buffer that was
// bound before again. False where the driver cannot make such a frame buffer.
bool makeFloatTarget(GLenum internalFormat, GLenum format, int width, int height, GLuint& texture,
                     GLuint& framebuffer);
