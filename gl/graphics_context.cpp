/*
 * Brings up desktop OpenGL through EGL without a window and leaves an offscreen framebuffer bound
 * for drawing. Each step needs the one before it: display, API, configuration, context, making it
 * current, profile check, function lookup, framebuffer. Handles go into the caller's
 * GraphicsContext as they are obtained, and the first step that fails ends the sequence with a
 * Problem. Failures up to making the context current carry EGL's error code, later ones do not.
 */
#include "graphics_context.h"

#include <EGL/eglext.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "gl_functions.h"

namespace {

// eglGetError reports on the thread's latest EGL call, so this has to run before another one is
// made. A configuration search that simply finds nothing is no EGL error, and then the code shown
// can be 0x3000, EGL_SUCCESS.
Problem failEgl(const char* what)
{
    char error[32];
    std::snprintf(error, sizeof error, " (EGL error 0x%04X)", unsigned(eglGetError()));
    return Problem{std::string("cannot open the graphics context: ") + what + error};
}

Problem failGl(const char* what)
{
    return Problem{std::string("cannot open the graphics context: ") + what};
}

// Matches whole names in a space-separated list, since one extension's name can be the beginning
// of another's: EGL_EXT_platform is not found in "EGL_EXT_platform_device", because an underscore
// follows it.
bool hasExtension(const char* list, const char* name)
{
    // EGL gives a null list where client extensions cannot be queried; that counts as offering
    // none.
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The test for the start of the list comes first, so p[-1] is not read in front of it.
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

bool initialize(EGLDisplay display)
{
    return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr);
}

// The surfaceless platform first, then the first EGL device, then the
// default display. Each is tried only if the client library offers it.
EGLDisplay openDisplay(const char*& platform)
{
    // Asking without a display gives the client library's own extensions, which can be read before
    // any display is initialized.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));

    // eglGetProcAddress may return a pointer even for a function that is not supported, so the
    // extension list has to agree.
    if (getPlatformDisplay && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A display can be handed out and still fail to initialize; control then falls through to
        // the next platform.
        if (initialize(display)) {
            platform = "surfaceless";
            return display;
        }
    }

    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (getPlatformDisplay && queryDevices && hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        EGLDeviceEXT device;
        EGLint count = 0;
        // At most one device is asked for. With a count of 0 `device` is never written, so it must
        // not be read.
        if (queryDevices(1, &device, &count) && count > 0) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
            if (initialize(display)) {
                platform = "device";
                return display;
            }
        }
    }

    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (initialize(display)) {
        platform = "default";
        return display;
    }
    return EGL_NO_DISPLAY;
}

// The colour sizes are minimums. eglChooseConfig also succeeds when nothing matches, so only a
// count above 0 means that `config` was written.
bool chooseConfig(EGLDisplay display, EGLint surfaceType, EGLConfig& config)
{
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, surfaceType,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_NONE,
    };
    EGLint count = 0;
    return eglChooseConfig(display, attributes, &config, 1, &count) && count > 0;
}

// A compatibility profile keeps glRectf and the fixed-function vertex stage,
// which draw the tiles. Where the profile cannot be named, a context without
// attributes is a legacy one, which has them too.
EGLContext createContext(EGLDisplay display, EGLConfig config)
{
    const EGLint compatibility[] = {
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
    if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    return context;
}

// Both values start at 0 because a failed glGetIntegerv leaves them as they were. A 3.1 context
// thus keeps profile 0 and counts as legacy. Reading the error after each query also clears it, or
// the check at the end of createDrawable would report it as a framebuffer failure.
bool isCoreProfile()
{
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetError();   // GL_MAJOR_VERSION is unknown before 3.0: such a context is legacy
    if (major < 3) return false;
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetError();   // unknown before 3.2, where there are no profiles: such a context is legacy
    return (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0 && (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) == 0;
}

// Needs the functions in gl to be looked up already. The framebuffer stays bound on return, which
// is what makes it the target of later drawing.
Problem createDrawable(GraphicsContext& context, const FrameSize& size)
{
    gl.genRenderbuffers(1, &context.colorBuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, context.colorBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    gl.genFramebuffers(1, &context.framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context.colorBuffer);
    if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return failGl(("the " + size.text() + " RGB framebuffer is incomplete").c_str());

    // A context made current without a window has no drawable size to take
    // its viewport from, so the viewport is set to cover the whole frame.
    glViewport(0, 0, size.width, size.height);
    // GL keeps an error until it is read, so this one check covers the calls above, such as
    // storage that could not be allocated.
    if (glGetError() != GL_NO_ERROR) return failGl(("the " + size.text() + " RGB framebuffer cannot be made").c_str());
    return {};
}

}  // namespace

Problem openGraphicsContext(GraphicsContext& context, const FrameSize& size)
{
    context.display = openDisplay(context.platform);
    if (context.display == EGL_NO_DISPLAY) return failEgl("no EGL display");
    if (!eglBindAPI(EGL_OPENGL_API)) return failEgl("EGL offers no desktop OpenGL");

    const bool surfaceless =
        hasExtension(eglQueryString(context.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    EGLConfig config;
    // A configuration with pbuffer support is required unless the context can be current without a
    // surface; only then will one with any surface type do.
    if (!chooseConfig(context.display, EGL_PBUFFER_BIT, config) &&
        !(surfaceless && chooseConfig(context.display, EGL_DONT_CARE, config)))
        return failEgl("no 8-bit RGB OpenGL configuration");

    context.context = createContext(context.display, config);
    if (context.context == EGL_NO_CONTEXT) return failEgl("no OpenGL context");

    // The pbuffer only gives eglMakeCurrent something to bind; drawing goes to the framebuffer
    // object, so 1 × 1 is enough. With surfaceless support, context.surface keeps its
    // EGL_NO_SURFACE default.
    if (!surfaceless) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        context.surface = eglCreatePbufferSurface(context.display, config, size);
        if (context.surface == EGL_NO_SURFACE) return failEgl("no surface to make the context current on");
    }
    if (!eglMakeCurrent(context.display, context.surface, context.surface, context.context))
        return failEgl("the OpenGL context cannot be made current");
    // The fallback context without attributes may turn out to be a core one, which lacks glRectf.
    // The profile can only be queried once the context is current.
    if (isCoreProfile()) return failGl("only a core-profile OpenGL context is available");

    if (Problem problem = lookUpGlFunctions()) return failGl(problem.what.c_str());

    return createDrawable(context, size);
}

// Searches within the text because the driver adds details to the name, as in "llvmpipe (LLVM
// 15.0.6, 256 bits)". A null renderer, which glGetString gives on an error, counts as not
// software.
bool isSoftwareRenderer(const char* renderer)
{
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

bool rendersInSoftware()
{
    return isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

void swapFrame(const GraphicsContext&)
{
}
