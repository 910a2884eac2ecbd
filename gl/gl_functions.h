// The GL functions the project calls beyond OpenGL 1.1, which the GL library
// does not export: looked up by name, once, while the context is current.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "problem.h"

struct GlFunctions {
    // Shader programs and their uniforms.
    PFNGLCREATESHADERPROGRAMVPROC createShaderProgramv;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETACTIVEUNIFORMPROC getActiveUniform;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM2FPROC uniform2f;
    PFNGLUNIFORM3FPROC uniform3f;
    PFNGLUNIFORM2FVPROC uniform2fv;
    PFNGLUNIFORM4FVPROC uniform4fv;
    // Framebuffer objects, their colour buffers, and reading floats back.
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCLAMPCOLORPROC clampColor;
    // Texture units.
    PFNGLACTIVETEXTUREPROC activeTexture;
};

// Filled by lookUpGlFunctions; all null before.
extern GlFunctions gl;

// Looks up every function of gl by its GL name (glUseProgram for
// useProgram, ...) with eglGetProcAddress. Needs a current context. The
// Problem names the first function the driver does not offer: "the driver
// offers no glCreateShaderProgramv".
Problem lookUpGlFunctions();
