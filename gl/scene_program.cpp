#include "scene_program.h"

#include "fragment_program.h"
#include "frame_constants.h"
#include "gl_functions.h"
#include "lit_layers.h"
#include "scene_shader.h"

namespace {

// Each first-act program: the scene time it draws up to (not including) and
// the layers it leaves out. A layer's fade is exactly 0 before its time:
// lineFade = clamp(sceneTime / 4 - 2.5, 0, 1) up to 10 s and pointFade =
// clamp(sceneTime - 31, 0, 1) up to 31 s, both of them for sceneTime equal
// to the bound too; surfaceFade = clamp(2 sceneTime - 93.2, 0, 1) up to
// 46.6 s, where 46.5 keeps clear of 93.2's rounding. The programs with the
// light points read their lit layers from a texture.
struct FirstActStretch {
    float until;
    const char* leftOut[3];
    bool litLayers;
};

const FirstActStretch FIRST_ACT_STRETCHES[FIRST_ACT_PROGRAMS] = {
    {10.0f, {NO_CONTOUR_LINES_DEFINE, NO_LIGHT_POINTS_DEFINE, NO_TERRAIN_SURFACE_DEFINE}, false},
    {31.0f, {"", NO_LIGHT_POINTS_DEFINE, NO_TERRAIN_SURFACE_DEFINE}, false},
    {46.5f, {"", "", NO_TERRAIN_SURFACE_DEFINE}, true},
    {62.0f, {"", "", ""}, true},
};

}  // namespace

Problem createActPrograms(ScenePrograms& programs, const char* source)
{
    for (int i = 0; i < FIRST_ACT_PROGRAMS; ++i) {
        const FirstActStretch& stretch = FIRST_ACT_STRETCHES[i];
        const char* sources[] = {FIRST_ACT_DEFINE,
                                 FRAME_CONSTANTS_DEFINE,
                                 stretch.leftOut[0],
                                 stretch.leftOut[1],
                                 stretch.leftOut[2],
                                 stretch.litLayers ? LIT_LAYERS_TEXTURE_DEFINE : "",
                                 source};
        SceneProgram& first = programs.firstAct[i];
        if (Problem problem = createFragmentProgram(sources, 7, "scene shader program", first.program))
            return problem;
        first.takesFrameConstants = true;
        first.constants = frameConstantsUniforms(first.program);
        first.takesLitLayers = stretch.litLayers;
        if (stretch.litLayers) {
            gl.useProgram(first.program);
            gl.uniform1i(gl.getUniformLocation(first.program, "litLayersTexture"), LIT_LAYERS_TEXTURE_UNIT);
            gl.useProgram(0);
        }
    }
    const char* second[] = {SECOND_ACT_DEFINE, source};
    return createFragmentProgram(second, 2, "scene shader program", programs.secondAct.program);
}

Problem createScenePrograms(ScenePrograms& programs)
{
    if (Problem problem = createActPrograms(programs, sceneShaderSource)) return problem;
    if (Problem problem = createFrameConstants()) return problem;
    return createLitLayers();
}

Problem createWholeSceneProgram(SceneProgram& program)
{
    program = SceneProgram{};
    return createFragmentProgram(sceneShaderSource, "scene shader program", program.program);
}

const SceneProgram* sceneProgramAt(const ScenePrograms& programs, int t)
{
    const float sceneTime = float(t) * 0.001f;
    for (int i = 0; i < FIRST_ACT_PROGRAMS; ++i)
        if (sceneTime < FIRST_ACT_STRETCHES[i].until) return &programs.firstAct[i];
    if (sceneTime < 104.0f) return &programs.secondAct;
    return nullptr;
}
