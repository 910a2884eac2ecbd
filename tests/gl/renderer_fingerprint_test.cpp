// The renderer's fingerprint draws what the frames draw: its tiles are the
// frames' own bytes, it reaches every program the frames are drawn with, and
// a change to the light points' glow alone, the part of the scene that
// differs first between CPUs, changes it.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "frame_clock.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "renderer_fingerprint.h"
#include "scene_program.h"
#include "scene_shader.h"
#include "tile_plan.h"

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
    std::vector<int> which;
    for (const auto& point : points) which.push_back(tileAt(SIZE, point[0], point[1]));
    for (int t : FINGERPRINT_TIMES) {
        std::vector<unsigned char> tiles;
        ASSERT_FALSE(renderTiles(renderer, t, which, tiles));
        ASSERT_FALSE(renderFrame(renderer, t));
        std::vector<unsigned char> fromFrame;
        for (const auto& point : points) {
            const std::vector<unsigned char> tile =
                tileOf(renderer.frame, point[0] - point[0] % TILE_SIZE, point[1] - point[1] % TILE_SIZE);
            fromFrame.insert(fromFrame.end(), tile.begin(), tile.end());
        }
        EXPECT_TRUE(tiles == fromFrame) << "t = " << t;
    }
}

// Over the whole capture, at sizes of either aspect, every program some tile
// of some frame is drawn with draws a tile of the fingerprint.
TEST(FingerprintReach, ReachesEveryProgramTheFramesAreDrawnWith)
{
    for (const FrameSize size : {FrameSize{320, 180}, FrameSize{1920, 1080}, FrameSize{3840, 2160}, FrameSize{1281, 721},
                                 FrameSize{640, 640}}) {
        const std::vector<TileReach> reaches = tileReaches(size);
        std::set<int> probed;
        for (int t : FINGERPRINT_TIMES) {
            if (sceneProgramAt(t) == NO_PROGRAM) continue;
            const std::vector<int> plan = planTiles(reaches, t);
            for (int tile : fingerprintTiles(size, reaches, t)) probed.insert(plan[size_t(tile)]);
        }
        std::set<int> used = programsOfFrames(size, 0, CAPTURE_FRAME_COUNT - 1);
        used.erase(NO_PROGRAM);
        for (int key : used) EXPECT_TRUE(probed.count(key)) << size.text() << ": program " << key << " is not probed";
    }
}

// The glow's falloff power 15 made 14: nothing else changes (the slices and
// the second act draw the same bytes), and the fingerprint does.
TEST_F(RendererFingerprint, ChangesWithTheLightPointsGlowAlone)
{
    std::string fingerprint;
    ASSERT_FALSE(rendererFingerprint(renderer, fingerprint));
    const std::vector<int> middle = {tileAt(SIZE, 160, 90)};
    std::vector<unsigned char> withoutPoints;
    for (int t : {5000, 20000, 85000}) ASSERT_FALSE(renderTiles(renderer, t, middle, withoutPoints));

    std::string changed = sceneShaderSource;
    const std::string glow = "pow(1.5 - rho, 15.0)";
    const size_t at = changed.find(glow);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(std::string::npos, changed.find(glow, at + 1)) << "the glow's power is written once";
    changed.replace(at, glow.size(), "pow(1.5 - rho, 14.0)");
    useSceneSource(renderer.programs, changed.c_str());

    std::vector<unsigned char> changedWithoutPoints;
    for (int t : {5000, 20000, 85000}) ASSERT_FALSE(renderTiles(renderer, t, middle, changedWithoutPoints));
    EXPECT_TRUE(withoutPoints == changedWithoutPoints) << "the change reaches beyond the light points";
    std::string changedFingerprint;
    ASSERT_FALSE(rendererFingerprint(renderer, changedFingerprint));
    EXPECT_NE(fingerprint, changedFingerprint);

    useSceneSource(renderer.programs, sceneShaderSource);
    std::string again;
    ASSERT_FALSE(rendererFingerprint(renderer, again));
    EXPECT_EQ(fingerprint, again) << "the same programs give the same fingerprint";
}

}  // namespace
