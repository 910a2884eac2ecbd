#include "scene_program.h"

#include <EGL/egl.h>
#include <GL/glext.h>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics_context.h"
#include "scene_shader.h"

GLuint sceneProgram = 0;

GLuint createFragmentProgram(const char* source, const char* name)
{
    auto createShaderProgramv =
        reinterpret_cast<PFNGLCREATESHADERPROGRAMVPROC>(eglGetProcAddress("glCreateShaderProgramv"));
    auto getProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(eglGetProcAddress("glGetProgramiv"));
    auto getProgramInfoLog =
        reinterpret_cast<PFNGLGETPROGRAMINFOLOGPROC>(eglGetProcAddress("glGetProgramInfoLog"));
    auto deleteProgram = reinterpret_cast<PFNGLDELETEPROGRAMPROC>(eglGetProcAddress("glDeleteProgram"));
    if (!createShaderProgramv || !getProgramiv || !getProgramInfoLog || !deleteProgram) {
        std::fprintf(stderr, "%scannot build the %s: the driver offers no glCreateShaderProgramv\n",
                     videoMessagePrefix, name);
        return 0;
    }

    // One NUL-terminated string, so no length array.
    GLuint program = createShaderProgramv(GL_FRAGMENT_SHADER, 1, &source);
    if (program == 0) {
        std::fprintf(stderr, "%scannot build the %s: glCreateShaderProgramv failed (GL error 0x%04X)\n",
                     videoMessagePrefix, name, unsigned(glGetError()));
        return 0;
    }
    GLint linked = GL_FALSE;
    getProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;

    // The program's log holds the shader's compile log as well.
    GLint logLength = 0;
    getProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    std::vector<char> log(size_t(logLength > 0 ? logLength : 1), '\0');
    getProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    deleteProgram(program);
    std::string text(log.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::fprintf(stderr, "%sthe %s does not link:\n%s\n", videoMessagePrefix, name, text.c_str());
    return 0;
}

bool createSceneProgram()
{
    sceneProgram = createFragmentProgram(sceneShaderSource, "scene shader program");
    return sceneProgram != 0;
}
