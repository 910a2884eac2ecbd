/*
 * Identifies a renderer by the pixels it produces and by the names its driver reports. For each
 * fingerprint time a few tiles are chosen from the frame's tile plan and rendered, and the
 * resulting bytes are hashed. The driver's texts are read from whichever context is current,
 * except in graphicsVersions, which opens its own.
 */
#include "renderer_fingerprint.h"

#include <GL/gl.h>
#include <vector>

#include "frame_render.h"
#include "graphics_context.h"
#include "scene_shader.h"
#include "sha256.h"

namespace {

std::string glText(GLenum name)
{
    // glGetString returns null on an error, and a std::string must not be built from null.
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

std::vector<int> fingerprintTiles(const FrameSize& size, const std::vector<TileReach>& reaches, int t)
{
    // In a 1920 × 1080 frame these are the tiles at (960, 540), (480, 360) and (1440, 720).
    std::vector<int> tiles = {tileAt(size, size.width / 2, size.height / 2),
                              tileAt(size, size.width / 4, size.height / 3),
                              tileAt(size, size.width * 3 / 4, size.height * 2 / 3)};
    if (sceneProgramAt(t) == NO_PROGRAM) return tiles;
    const std::vector<int> plan = planTiles(reaches, t);
    // Going through the programs in order and stopping at the first match gives a fixed tile
    // order, which the hash depends on. A program absent from the plan adds no tile.
    for (int key = 0; key < SCENE_PROGRAMS; ++key)
        for (size_t tile = 0; tile < plan.size(); ++tile)
            if (plan[tile] == key) {
                tiles.push_back(int(tile));
                break;
            }
    return tiles;
}

Problem rendererFingerprint(SceneRenderer& renderer, std::string& fingerprint)
{
    std::vector<unsigned char> bytes;
    for (int t : FINGERPRINT_TIMES)
        if (Problem problem = renderTiles(renderer, t, fingerprintTiles(renderer.size, renderer.reaches, t), bytes))
            return problem;
    Sha256 hash = startSha256();
    addToSha256(hash, bytes.data(), bytes.size());
    fingerprint = finishSha256(hash);
    return {};
}

std::string sceneShaderDigest()
{
    return sha256Of(sceneShaderSource);
}

std::string graphicsVersions()
{
    GraphicsContext context;
    if (Problem problem = openGraphicsContext(context, FrameSize{64, 64})) return "renderer: " + problem.what + "\n";
    return "renderer: " + glText(GL_RENDERER) + "\nOpenGL: " + glText(GL_VERSION) + "\n";
}

std::string rendererNames()
{
    return glText(GL_RENDERER) + "; " + glText(GL_VERSION);
}
