#include "frame_render.h"

#include <algorithm>

#include "fragment_program.h"
#include "frame_constants.h"
#include "gl_functions.h"
#include "lit_layers.h"
#include "sha256.h"

namespace {

void readFrame(SceneRenderer& renderer)
{
    // Rows of any width follow one another with no gap (for 1920 pixels the
    // 5760-byte rows have none at the default alignment of 4 either).
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, renderer.size.width, renderer.size.height, GL_RGB, GL_UNSIGNED_BYTE, renderer.frame.data());
}

}  // namespace

void prepareFrames(SceneRenderer& renderer, const FrameSize& size)
{
    renderer.size = size;
    renderer.frame.assign(size.bytes(), 0);
    renderer.tiles = tileGrid(size);
    renderer.finishEachTile = !rendersInSoftware();
}

Problem openSceneRenderer(SceneRenderer& renderer, const FrameSize& size)
{
    if (Problem problem = openGraphicsContext(renderer.context, size)) return problem;
    if (Problem problem = createScenePrograms(renderer.programs)) return problem;
    prepareFrames(renderer, size);
    return {};
}

// llvmpipe bins what is drawn into the 64 × 64 tiles of the whole
// framebuffer and walks all of them at every finish, so finishing each tile
// would cost tiles² bin visits a frame: 260 thousand at 1080p, 4.2 million
// at 2160p, a sixth of a second-act frame's time there. On a software
// rasterizer the frame is finished once, by the read-back.
void drawFrameTiles(const SceneRenderer& renderer, const SceneProgram& program, int t,
                    const std::vector<TileRect>& which)
{
    if (program.takesLitLayers) setLitLayers(renderer.size, t);
    gl.useProgram(program.program);
    setSceneTime(program.program, renderer.size, t);
    if (program.takesFrameConstants) setFrameConstants(program.program, program.constants, renderer.size, t);
    for (const TileRect& tile : which) {
        glRectf(tile.x0, tile.y0, tile.x1, tile.y1);
        if (renderer.finishEachTile) glFinish();
    }
}

void renderFrameWith(SceneRenderer& renderer, const SceneProgram& program, int t)
{
    drawFrameTiles(renderer, program, t, renderer.tiles);
    readFrame(renderer);
}

void renderTilesAt(SceneRenderer& renderer, int t, const int (*points)[2], int count,
                   std::vector<unsigned char>& bytes)
{
    // The tiles that hold the points, each drawn as a whole frame draws it.
    struct Place {
        int x, y, width, height;
    };
    const FrameSize& size = renderer.size;
    std::vector<Place> places;
    std::vector<TileRect> which;
    for (int i = 0; i < count; ++i) {
        const int x = points[i][0] - points[i][0] % TILE_SIZE, y = points[i][1] - points[i][1] % TILE_SIZE;
        places.push_back({x, y, std::min(TILE_SIZE, size.width - x), std::min(TILE_SIZE, size.height - y)});
        which.push_back(tileRect(x, y, size));
    }
    const SceneProgram* program = sceneProgramAt(renderer.programs, t);
    if (program) drawFrameTiles(renderer, *program, t, which);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Place& place : places) {
        const size_t at = bytes.size();
        bytes.resize(at + size_t(place.width) * size_t(place.height) * 3, 0);
        if (program) glReadPixels(place.x, place.y, place.width, place.height, GL_RGB, GL_UNSIGNED_BYTE, bytes.data() + at);
    }
}

std::string frameDigest(const SceneRenderer& renderer)
{
    Sha256 hash = startSha256();
    addToSha256(hash, renderer.frame.data(), renderer.frame.size());
    return finishSha256(hash);
}

void renderFrame(SceneRenderer& renderer, int t)
{
    const SceneProgram* program = sceneProgramAt(renderer.programs, t);
    if (program == nullptr) {
        std::fill(renderer.frame.begin(), renderer.frame.end(), 0);
        return;
    }
    renderFrameWith(renderer, *program, t);
}
