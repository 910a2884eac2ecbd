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
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

std::string rendererFingerprint(SceneRenderer& renderer)
{
    // The middle of the picture, where every layer shows, and two points
    // beside it.
    const FrameSize& size = renderer.size;
    const int points[][2] = {
        {size.width / 2, size.height / 2}, {size.width / 4, size.height / 3}, {size.width * 3 / 4, size.height * 2 / 3}};
    std::vector<unsigned char> bytes;
    for (int t : FINGERPRINT_TIMES) renderTilesAt(renderer, t, points, int(std::size(points)), bytes);
    Sha256 hash = startSha256();
    addToSha256(hash, bytes.data(), bytes.size());
    return finishSha256(hash);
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
