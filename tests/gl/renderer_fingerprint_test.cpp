// The renderer's fingerprint draws what the frames draw: its tiles are the
// frames' own bytes, it reaches every scene program, and a change to the
// light points' glow alone, the part of the scene that differs first
// between CPUs, changes it.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "frame_render.h"
#include "graphics_context.h"
#include "renderer_fingerprint.h"
#include "scene_program.h"
#include "scene_shader.h"

namespace {

const FrameSize SIZE{320, 180};

// A renderer of its own for each test: a fresh context, whose lit layers no
// frame has set yet, so that a draw that leaves them out shows.
class RendererFingerprint : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(openSceneRenderer(renderer, SIZE)); }
    SceneRenderer renderer;
};

// The tile of `frame` (as read back, bottom row first) whose lower left pixel is (x, y).
std::vector<unsigned char> tileOf(const std::vector<unsigned char>& frame, int x, int y)
{
    std::vector<unsigned char> tile;
    for (int row = y; row < std::min(y + TILE_SIZE, SIZE.height); ++row) {
        const auto start = frame.begin() + (size_t(row) * SIZE.width + x) * 3;
        tile.insert(tile.end(), start, start + std::min(TILE_SIZE, SIZE.width - x) * 3);
    }
    return tile;
}

// Each tile drawn alone is that tile of the whole frame, at every time the
// fingerprint draws, each drawn first by itself, so that nothing an earlier
// frame set up (the lit layers, the frame constants) is left for it.
TEST_F(RendererFingerprint, ItsTilesAreThoseOfTheWholeFrames)
{
    const int points[][2] = {{160, 90}, {20, 150}, {300, 10}};
    for (int t : FINGERPRINT_TIMES) {
        std::vector<unsigned char> tiles;
        renderTilesAt(renderer, t, points, 3, tiles);
        renderFrame(renderer, t);
        std::vector<unsigned char> fromFrame;
        for (const auto& point : points) {
            const std::vector<unsigned char> tile =
                tileOf(renderer.frame, point[0] - point[0] % TILE_SIZE, point[1] - point[1] % TILE_SIZE);
            fromFrame.insert(fromFrame.end(), tile.begin(), tile.end());
        }
        EXPECT_TRUE(tiles == fromFrame) << "t = " << t;
    }
}

TEST_F(RendererFingerprint, ReachesEveryProgramTheFramesAreDrawnWith)
{
    std::set<const SceneProgram*> reached;
    for (int t : FINGERPRINT_TIMES) reached.insert(sceneProgramAt(renderer.programs, t));
    std::set<const SceneProgram*> all = {&renderer.programs.secondAct};
    for (const SceneProgram& program : renderer.programs.firstAct) all.insert(&program);
    EXPECT_EQ(all, reached);
}

// The glow's falloff power 15 made 14: nothing else changes (the slices and
// the second act draw the same bytes), and the fingerprint does.
TEST_F(RendererFingerprint, ChangesWithTheLightPointsGlowAlone)
{
    const std::string fingerprint = rendererFingerprint(renderer);
    const int points[][2] = {{160, 90}};
    std::vector<unsigned char> withoutPoints;
    for (int t : {5000, 20000, 85000}) renderTilesAt(renderer, t, points, 1, withoutPoints);

    std::string changed = sceneShaderSource;
    const std::string glow = "pow(1.5 - rho, 15.0)";
    const size_t at = changed.find(glow);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(std::string::npos, changed.find(glow, at + 1)) << "the glow's power is written once";
    changed.replace(at, glow.size(), "pow(1.5 - rho, 14.0)");
    ASSERT_FALSE(createActPrograms(renderer.programs, changed.c_str()));

    std::vector<unsigned char> changedWithoutPoints;
    for (int t : {5000, 20000, 85000}) renderTilesAt(renderer, t, points, 1, changedWithoutPoints);
    EXPECT_TRUE(withoutPoints == changedWithoutPoints) << "the change reaches beyond the light points";
    EXPECT_NE(fingerprint, rendererFingerprint(renderer));

    ASSERT_FALSE(createActPrograms(renderer.programs, sceneShaderSource));
    EXPECT_EQ(fingerprint, rendererFingerprint(renderer)) << "the same programs give the same fingerprint";
}

}  // namespace
