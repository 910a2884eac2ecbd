// The scene's shader programs: the scene shader compiled as fragment-only
// programs (fragment_program.h), the act and layers each draws, and which
// draws each frame.
#pragma once

#include <GL/gl.h>

#include "frame_constants.h"
#include "problem.h"

// One of the scene's programs, whether it takes the first act's frame
// constants (frame_constants.h) and where, whether it reads the light
// points' lit layers (lit_layers.h), and whether it reads the contour lines'
// terms (contour_terms.h).
struct SceneProgram {
    GLuint program = 0;
    bool takesFrameConstants = false;
    FrameConstantsUniforms constants;   // where it takes them
    bool takesLitLayers = false;
    bool takesContourTerms = false;
    GLint contourTilePlanes = -1;       // with the terms: the planes that reach the tile drawn (0 to 29 unless set)
};

// The first act's layers, one bit each of the set a first-act program draws.
// A layer left out is not in the program at all: a software rasterizer runs
// a skipped branch, and the first round of a loop that no pixel needs, under
// a mask all the same, so only leaving the layer out saves its work.
enum SceneLayer : unsigned {
    SLICES = 1,
    CONTOUR_LINES = 2,
    LIGHT_POINTS = 4,
    TERRAIN_SURFACE = 8,
};

// The programs, by key: 0 to 15 the first act drawing that set of layers
// (compiled with FIRST_ACT and FRAME_CONSTANTS, each layer not in the set
// left out; those with the light points read their lit layers, those with
// the contour lines their terms), then the
// second act's, then a black one. The scene compiled for one act each (the
// act chosen when it is compiled), so that no pixel works out the act that
// is not on screen.
constexpr int SECOND_ACT_PROGRAM = 16;
constexpr int BLACK_PROGRAM = 17;
constexpr int SCENE_PROGRAMS = 18;
constexpr int NO_PROGRAM = -1;   // nothing is drawn: the frame is black

struct ScenePrograms {
    SceneProgram byKey[SCENE_PROGRAMS];   // each built on first use (program 0 until then)
    const char* source = nullptr;         // the scene shader they are built from
};

// Creates the frame constants, the lit layers and the contour terms, and
// makes the programs
// be built from sceneShaderSource when first used. Needs the graphics
// context to be current.
Problem createScenePrograms(ScenePrograms& programs);

// Builds program `key` from the programs' source unless it is built.
Problem buildSceneProgram(ScenePrograms& programs, int key);

// Builds the programs from `source` from now on (a scene shader of the same
// uniforms), for comparing what another shader draws; those built before
// are dropped.
void useSceneSource(ScenePrograms& programs, const char* source);

// The whole scene, both acts, the act chosen per pixel by the time: the
// reference program, which the tests compare the others with.
Problem createWholeSceneProgram(SceneProgram& program);

// The key of the program that draws the frame at time t (whole
// milliseconds) where every layer it may show reaches its pixels: while the
// scene time is below 62 s the first act with the layers faded in by then
// (the slices always; the contour lines from 10 s, the light points from
// 31 s, the terrain surface from 46.5 s: each layer's fade is exactly 0
// before its time), below 104 s the second act's, and from then on
// NO_PROGRAM: the scene is black there. The scene time is the shader's own,
// t × 0.001 as one single-precision product.
int sceneProgramAt(int t);
