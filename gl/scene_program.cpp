/*
 * Chooses the fragment program that draws a frame and builds it the first time it is needed.
 * createScenePrograms has to run first, because it empties the table and sets the source that
 * later builds read. After that sceneProgramAt turns a time into a key, and buildSceneProgram
 * compiles the scene source under that key with define lines put in front. A first-act key is
 * itself the set of layer bits, so the time table, the key and the compiled layers agree without a
 * lookup between them.
 */
#include "scene_program.h"

#include "fragment_program.h"
#include "frame_constants.h"
#include "contour_terms.h"
#include "gl_functions.h"
#include "lit_layers.h"
#include "scene_shader.h"

namespace {

// The first act's stretches: the scene time each reaches up to (not
// including) and the layers faded in by then. A layer's fade is exactly 0
// before its time: lineFade = clamp(sceneTime / 4 - 2.5, 0, 1) up to 10 s
// and pointFade = clamp(sceneTime - 31, 0, 1) up to 31 s, both of them for
// sceneTime equal to the bound too; surfaceFade = clamp(2 sceneTime - 93.2,
// 0, 1) up to 46.6 s, where 46.5 keeps clear of 93.2's rounding.
struct FirstActStretch {
    float until;
    unsigned layers;
};

// Rows stand in rising order of time, since sceneProgramAt takes the first bound above the scene
// time. At t = 20000 the first row fails and the second gives SLICES | CONTOUR_LINES, which is key
// 3.
const FirstActStretch FIRST_ACT_STRETCHES[] = {
    {10.0f, SLICES},
    {31.0f, SLICES | CONTOUR_LINES},
    {46.5f, SLICES | CONTOUR_LINES | LIGHT_POINTS},
    {62.0f, SLICES | CONTOUR_LINES | LIGHT_POINTS | TERRAIN_SURFACE},
};

Problem buildFirstAct(SceneProgram& first, unsigned layers, const char* source)
{
    const bool points = layers & LIGHT_POINTS, lines = layers & CONTOUR_LINES;
    const char* sources[] = {FIRST_ACT_DEFINE,
                             FRAME_CONSTANTS_DEFINE,
                             layers & SLICES ? "" : NO_SLICES_DEFINE,
                             lines ? CONTOUR_TERMS_TEXTURE_DEFINE : NO_CONTOUR_LINES_DEFINE,
                             points ? LIT_LAYERS_TEXTURE_DEFINE : NO_LIGHT_POINTS_DEFINE,
                             layers & TERRAIN_SURFACE ? "" : NO_TERRAIN_SURFACE_DEFINE,
                             source};
    // The defines come before the source they switch, and 7 must stay equal to the number of
    // entries in sources.
    if (Problem problem = createFragmentProgram(sources, 7, "scene shader program", first.program)) return problem;
    first.takesFrameConstants = true;
    first.constants = frameConstantsUniforms(first.program);
    first.takesLitLayers = points;
    first.takesContourTerms = lines;
    // glUniform calls act on the program in use, so it is made current here and released again
    // below.
    gl.useProgram(first.program);
    if (points) gl.uniform1i(gl.getUniformLocation(first.program, "litLayersTexture"), LIT_LAYERS_TEXTURE_UNIT);
    if (lines) {
        gl.uniform1i(gl.getUniformLocation(first.program, "contourTermsTexture"), CONTOUR_TERMS_TEXTURE_UNIT);
        first.contourTilePlanes = gl.getUniformLocation(first.program, "contourTilePlanes");
        gl.uniform2f(first.contourTilePlanes, 0.0f, 29.0f);
    }
    gl.useProgram(0);
    return {};
}

}  // namespace

Problem createScenePrograms(ScenePrograms& programs)
{
    programs = ScenePrograms{};
    programs.source = sceneShaderSource;
    if (Problem problem = createFrameConstants()) return problem;
    if (Problem problem = createLitLayers()) return problem;
    return createContourTerms();
}

Problem buildSceneProgram(ScenePrograms& programs, int key)
{
    // The key is used as an index unchecked: it must be 0 to 17, so NO_PROGRAM (-1) may not be
    // passed.
    SceneProgram& program = programs.byKey[key];
    if (program.program != 0) return {};
    program = SceneProgram{};
    if (key < SECOND_ACT_PROGRAM) return buildFirstAct(program, unsigned(key), programs.source);
    if (key == SECOND_ACT_PROGRAM) {
        const char* second[] = {SECOND_ACT_DEFINE, programs.source};
        return createFragmentProgram(second, 2, "scene shader program", program.program);
    }
    return createFragmentProgram(BLACK_TILE_SOURCE, "black tile program", program.program);
}

void useSceneSource(ScenePrograms& programs, const char* source)
{
    for (SceneProgram& program : programs.byKey) program = SceneProgram{};
    // The pointer is kept, not the text, so the text must outlive later builds.
    programs.source = source;
}

Problem createWholeSceneProgram(SceneProgram& program)
{
    program = SceneProgram{};
    return createFragmentProgram(sceneShaderSource, "scene shader program", program.program);
}

int sceneProgramAt(int t)
{
    const float sceneTime = float(t) * 0.001f;
    for (const FirstActStretch& stretch : FIRST_ACT_STRETCHES)
        if (sceneTime < stretch.until) return int(stretch.layers);
    if (sceneTime < 104.0f) return SECOND_ACT_PROGRAM;
    return NO_PROGRAM;
}
