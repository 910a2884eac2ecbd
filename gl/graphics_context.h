// A headless OpenGL context that draws into an offscreen RGB framebuffer of
// the size asked for.
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>

#include "picture_format.h"
#include "problem.h"

struct GraphicsContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;   // a 1 × 1 pbuffer where surfaceless contexts are missing
    GLuint framebuffer = 0;                // the drawable: an offscreen framebuffer object
    GLuint colorBuffer = 0;                // its 8-bit RGBA renderbuffer
    const char* platform = "";             // which EGL platform gave the display
};

// Opens an EGL display (the surfaceless platform, else the device platform,
// else the default display), creates a compatibility-profile OpenGL context,
// makes it current on the calling thread, looks up the GL functions
// (lookUpGlFunctions) and binds a framebuffer of `size` as the drawable with
// a viewport covering it. The Problem says "cannot open the graphics
// context: ..." and why.
Problem openGraphicsContext(GraphicsContext& context, const FrameSize& size = {});

// Whether `renderer` (GL_RENDERER's text) is a software rasterizer, Mesa's
// llvmpipe or softpipe, which shades on this machine's cores.
bool isSoftwareRenderer(const char* renderer);

// Whether the current context's renderer is a software rasterizer.
bool rendersInSoftware();

// Shows the finished frame. The drawable is an offscreen framebuffer without
// a front buffer, so there is nothing to show and this does nothing; it marks
// the place in the frame loop where a windowed drawable would be swapped.
void swapFrame(const GraphicsContext& context);
