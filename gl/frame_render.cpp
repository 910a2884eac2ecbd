#include "frame_render.h"

#include <algorithm>

#include "contour_terms.h"
#include "fragment_program.h"
#include "frame_constants.h"
#include "gl_functions.h"
#include "lit_layers.h"
#include "rgba_rows.h"
#include "sha256.h"

namespace {

// What the programs of one frame share, worked out for the first program
// that needs it.
struct FrameSetup {
    bool litLayersSet = false;
    bool contourTermsSet = false;
    std::vector<PlaneSpan> contourSpans;   // the contour planes that reach each tile
    bool constantsWorkedOut = false;
    FrameConstants constants;
};

// Sets `program` up for the frame at time t and puts it in use: the lit
// layers if it reads them, its V, its frame constants if it takes them.
void setUpProgram(const SceneRenderer& renderer, const SceneProgram& program, int t, FrameSetup& setup)
{
    if (program.takesLitLayers && !setup.litLayersSet) {
        setLitLayers(renderer.size, t);
        setup.litLayersSet = true;
    }
    if (program.takesContourTerms && !setup.contourTermsSet) {
        setContourTerms(renderer.size, t);
        setup.contourSpans = contourPlanesOfTiles(renderer.size, renderer.reaches, t);
        setup.contourTermsSet = true;
    }
    if (program.takesFrameConstants && !setup.constantsWorkedOut) {
        setup.constants = workOutFrameConstants(renderer.size, t);
        setup.constantsWorkedOut = true;
    }
    gl.useProgram(program.program);
    setSceneTime(program.program, renderer.size, t);
    if (program.takesFrameConstants) setFrameConstants(program.program, program.constants, setup.constants);
}

// llvmpipe bins what is drawn into the 64 × 64 tiles of the whole
// framebuffer and walks all of them at every finish, so finishing each tile
// would cost tiles² bin visits a frame: 260 thousand at 1080p, 4.2 million
// at 2160p, a sixth of a second-act frame's time there. On a software
// rasterizer the frame is finished once, by the read-back.
void drawTile(const SceneRenderer& renderer, const TileRect& tile)
{
    glRectf(tile.x0, tile.y0, tile.x1, tile.y1);
    if (renderer.finishEachTile) glFinish();
}

}  // namespace

// The frame is read as RGBA, a band of rows at a time, each band packed to
// RGB while it is still in the cache: the same bytes as an RGB read-back,
// which llvmpipe packs a pixel at a time (1.8 ms a 1080p frame here, against
// 0.65 ms this way).
void readFrame(SceneRenderer& renderer)
{
    const int width = renderer.size.width, height = renderer.size.height;
    // About 256 KiB of RGBA rows, at least one row; made by the first read-back.
    const size_t rowBytes = size_t(width) * 4;
    const int bandRows = int(std::max<size_t>(1, (size_t(256) << 10) / rowBytes));
    renderer.rgbaBand.resize(size_t(bandRows) * rowBytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int y = 0; y < height; y += bandRows) {
        const int rows = std::min(bandRows, height - y);
        glReadPixels(0, y, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, renderer.rgbaBand.data());
        packRgbaToRgb(renderer.rgbaBand.data(), renderer.frame.data() + size_t(y) * size_t(width) * 3, size_t(width) * size_t(rows));
    }
}

void prepareFrames(SceneRenderer& renderer, const FrameSize& size)
{
    renderer.size = size;
    renderer.frame.assign(size.bytes(), 0);
    renderer.tiles = tileGrid(size);
    renderer.reaches = tileReaches(size);
    renderer.finishEachTile = !rendersInSoftware();
}

Problem openSceneRenderer(SceneRenderer& renderer, const FrameSize& size)
{
    if (Problem problem = openGraphicsContext(renderer.context, size)) return problem;
    if (Problem problem = createScenePrograms(renderer.programs)) return problem;
    prepareFrames(renderer, size);
    return {};
}

Problem buildProgramsOfFrames(SceneRenderer& renderer, int first, int last)
{
    for (int key : programsOfFrames(renderer.size, first, last))
        if (key != NO_PROGRAM)
            if (Problem problem = buildSceneProgram(renderer.programs, key)) return problem;
    return {};
}

Problem drawFrame(SceneRenderer& renderer, int t, const std::vector<int>& which)
{
    const std::vector<int> plan = planTiles(renderer.reaches, t);
    // The tiles of each program, in their order.
    std::vector<int> tilesOf[SCENE_PROGRAMS];
    if (which.empty())
        for (size_t tile = 0; tile < plan.size(); ++tile) tilesOf[plan[tile]].push_back(int(tile));
    for (int tile : which) tilesOf[plan[size_t(tile)]].push_back(tile);
    FrameSetup setup;
    for (int key = 0; key < SCENE_PROGRAMS; ++key) {
        if (tilesOf[key].empty()) continue;
        if (Problem problem = buildSceneProgram(renderer.programs, key)) return problem;
        const SceneProgram& program = renderer.programs.byKey[key];
        setUpProgram(renderer, program, t, setup);
        for (int tile : tilesOf[key]) {
            if (program.takesContourTerms) {
                const PlaneSpan& span = setup.contourSpans[size_t(tile)];
                gl.uniform2f(program.contourTilePlanes, span.first, span.last);
            }
            drawTile(renderer, renderer.tiles[size_t(tile)]);
        }
    }
    return {};
}

void renderFrameWith(SceneRenderer& renderer, const SceneProgram& program, int t)
{
    FrameSetup setup;
    setUpProgram(renderer, program, t, setup);
    // Every contour plane, for every tile.
    if (program.takesContourTerms) gl.uniform2f(program.contourTilePlanes, 0.0f, 29.0f);
    for (const TileRect& tile : renderer.tiles) drawTile(renderer, tile);
    readFrame(renderer);
}

int tileAt(const FrameSize& size, int x, int y)
{
    const int columns = (size.width + TILE_SIZE - 1) / TILE_SIZE;
    return y / TILE_SIZE * columns + x / TILE_SIZE;
}

Problem renderTiles(SceneRenderer& renderer, int t, const std::vector<int>& which, std::vector<unsigned char>& bytes)
{
    const FrameSize& size = renderer.size;
    const int columns = (size.width + TILE_SIZE - 1) / TILE_SIZE;
    const bool drawn = sceneProgramAt(t) != NO_PROGRAM;
    if (drawn)
        if (Problem problem = drawFrame(renderer, t, which)) return problem;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int tile : which) {
        const int x = tile % columns * TILE_SIZE, y = tile / columns * TILE_SIZE;
        const int width = std::min(TILE_SIZE, size.width - x), height = std::min(TILE_SIZE, size.height - y);
        const size_t at = bytes.size();
        bytes.resize(at + size_t(width) * size_t(height) * 3, 0);
        if (drawn) glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, bytes.data() + at);
    }
    return {};
}

std::string frameDigest(const SceneRenderer& renderer)
{
    Sha256 hash = startSha256();
    addToSha256(hash, renderer.frame.data(), renderer.frame.size());
    return finishSha256(hash);
}

Problem renderFrame(SceneRenderer& renderer, int t)
{
    if (sceneProgramAt(t) == NO_PROGRAM) {
        std::fill(renderer.frame.begin(), renderer.frame.end(), 0);
        return {};
    }
    if (Problem problem = drawFrame(renderer, t)) return problem;
    readFrame(renderer);
    return {};
}
