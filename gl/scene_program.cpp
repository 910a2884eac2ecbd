#include "scene_program.h"

#include <EGL/egl.h>
#include <GL/glext.h>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_constants.h"
#include "scene_shader.h"

GLuint sceneProgram = 0;
GLuint firstActBeforeTerrainProgram = 0;
GLuint firstActProgram = 0;
GLuint secondActProgram = 0;

Problem createFragmentProgram(const char* source, const char* name, GLuint& program)
{
    return createFragmentProgram(&source, 1, name, program);
}

Problem createFragmentProgram(const char* const* sources, int count, const char* name, GLuint& program)
{
    program = 0;
    const std::string what = std::string("the ") + name;
    auto createShaderProgramv =
        reinterpret_cast<PFNGLCREATESHADERPROGRAMVPROC>(eglGetProcAddress("glCreateShaderProgramv"));
    auto getProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(eglGetProcAddress("glGetProgramiv"));
    auto getProgramInfoLog =
        reinterpret_cast<PFNGLGETPROGRAMINFOLOGPROC>(eglGetProcAddress("glGetProgramInfoLog"));
    auto deleteProgram = reinterpret_cast<PFNGLDELETEPROGRAMPROC>(eglGetProcAddress("glDeleteProgram"));
    if (!createShaderProgramv || !getProgramiv || !getProgramInfoLog || !deleteProgram) {
        return Problem{"cannot build " + what + ": the driver offers no glCreateShaderProgramv"};
    }

    // NUL-terminated strings, so no length array.
    const GLuint made = createShaderProgramv(GL_FRAGMENT_SHADER, count, sources);
    if (made == 0) {
        char error[64];
        std::snprintf(error, sizeof error, ": glCreateShaderProgramv failed (GL error 0x%04X)", unsigned(glGetError()));
        return Problem{"cannot build " + what + error};
    }
    GLint linked = GL_FALSE;
    getProgramiv(made, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        program = made;
        return {};
    }

    // The program's log holds the shader's compile log as well.
    GLint logLength = 0;
    getProgramiv(made, GL_INFO_LOG_LENGTH, &logLength);
    std::vector<char> log(size_t(logLength > 0 ? logLength : 1), '\0');
    getProgramInfoLog(made, GLsizei(log.size()), nullptr, log.data());
    deleteProgram(made);
    std::string text(log.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Problem{what + " does not link:\n" + text};
}

Problem createSceneProgram()
{
    const char* beforeTerrain[] = {FIRST_ACT_DEFINE, FRAME_CONSTANTS_DEFINE, BEFORE_TERRAIN_DEFINE, sceneShaderSource};
    const char* first[] = {FIRST_ACT_DEFINE, FRAME_CONSTANTS_DEFINE, sceneShaderSource};
    const char* second[] = {SECOND_ACT_DEFINE, sceneShaderSource};
    if (Problem problem = createFragmentProgram(beforeTerrain, 4, "scene shader program", firstActBeforeTerrainProgram))
        return problem;
    if (Problem problem = createFragmentProgram(first, 3, "scene shader program", firstActProgram)) return problem;
    const GLuint takers[] = {firstActBeforeTerrainProgram, firstActProgram};
    if (Problem problem = createFrameConstants(takers, 2)) return problem;
    return createFragmentProgram(second, 2, "scene shader program", secondActProgram);
}

Problem createWholeSceneProgram()
{
    return createFragmentProgram(sceneShaderSource, "scene shader program", sceneProgram);
}

GLuint sceneProgramAt(int t)
{
    const float sceneTime = float(t) * 0.001f;
    // The terrain surface's fade, clamp(2 × sceneTime − 93.2, 0, 1), is 0
    // up to 46.6 s; below 46.5 s it is surely 0 whatever the rounding.
    if (sceneTime < 46.5f) return firstActBeforeTerrainProgram;
    if (sceneTime < 62.0f) return firstActProgram;
    if (sceneTime < 104.0f) return secondActProgram;
    return 0;
}
