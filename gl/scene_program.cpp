#include "scene_program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame_constants.h"
#include "gl_functions.h"
#include "scene_shader.h"

GLuint sceneProgram = 0;
GLuint firstActPrograms[FIRST_ACT_PROGRAMS] = {};
GLuint secondActProgram = 0;

Problem createFragmentProgram(const char* source, const char* name, GLuint& program)
{
    return createFragmentProgram(&source, 1, name, program);
}

Problem createFragmentProgram(const char* const* sources, int count, const char* name, GLuint& program)
{
    program = 0;
    const std::string what = std::string("the ") + name;

    // NUL-terminated strings, so no length array.
    const GLuint made = gl.createShaderProgramv(GL_FRAGMENT_SHADER, count, sources);
    if (made == 0) {
        char error[64];
        std::snprintf(error, sizeof error, ": glCreateShaderProgramv failed (GL error 0x%04X)", unsigned(glGetError()));
        return Problem{"cannot build " + what + error};
    }
    GLint linked = GL_FALSE;
    gl.getProgramiv(made, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        program = made;
        return {};
    }

    // The program's log holds the shader's compile log as well.
    GLint logLength = 0;
    gl.getProgramiv(made, GL_INFO_LOG_LENGTH, &logLength);
    std::vector<char> log(size_t(logLength > 0 ? logLength : 1), '\0');
    gl.getProgramInfoLog(made, GLsizei(log.size()), nullptr, log.data());
    gl.deleteProgram(made);
    std::string text(log.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Problem{what + " does not link:\n" + text};
}

namespace {

// Each first-act program: the scene time it draws up to (not including) and
// the layers it leaves out. A layer's fade is exactly 0 before its time:
// lineFade = clamp(sceneTime / 4 - 2.5, 0, 1) up to 10 s and pointFade =
// clamp(sceneTime - 31, 0, 1) up to 31 s, both of them for sceneTime equal
// to the bound too; surfaceFade = clamp(2 sceneTime - 93.2, 0, 1) up to
// 46.6 s, where 46.5 keeps clear of 93.2's rounding.
struct FirstActStretch {
    float until;
    const char* leftOut[3];
};

const FirstActStretch FIRST_ACT_STRETCHES[FIRST_ACT_PROGRAMS] = {
    {10.0f, {NO_CONTOUR_LINES_DEFINE, NO_LIGHT_POINTS_DEFINE, NO_TERRAIN_SURFACE_DEFINE}},
    {31.0f, {"", NO_LIGHT_POINTS_DEFINE, NO_TERRAIN_SURFACE_DEFINE}},
    {46.5f, {"", "", NO_TERRAIN_SURFACE_DEFINE}},
    {62.0f, {"", "", ""}},
};

}  // namespace

Problem createSceneProgram()
{
    for (int i = 0; i < FIRST_ACT_PROGRAMS; ++i) {
        const FirstActStretch& stretch = FIRST_ACT_STRETCHES[i];
        const char* sources[] = {FIRST_ACT_DEFINE,    FRAME_CONSTANTS_DEFINE, stretch.leftOut[0],
                                 stretch.leftOut[1], stretch.leftOut[2],     sceneShaderSource};
        if (Problem problem = createFragmentProgram(sources, 6, "scene shader program", firstActPrograms[i]))
            return problem;
    }
    if (Problem problem = createFrameConstants(firstActPrograms, FIRST_ACT_PROGRAMS)) return problem;
    const char* second[] = {SECOND_ACT_DEFINE, sceneShaderSource};
    return createFragmentProgram(second, 2, "scene shader program", secondActProgram);
}

Problem createWholeSceneProgram()
{
    return createFragmentProgram(sceneShaderSource, "scene shader program", sceneProgram);
}

GLuint sceneProgramAt(int t)
{
    const float sceneTime = float(t) * 0.001f;
    for (int i = 0; i < FIRST_ACT_PROGRAMS; ++i)
        if (sceneTime < FIRST_ACT_STRETCHES[i].until) return firstActPrograms[i];
    if (sceneTime < 104.0f) return secondActProgram;
    return 0;
}
