// Every byte of frames across both acts, as the capture reads them back,
// against fingerprints taken from the reference program: the whole scene
// shader, both acts, every value worked out in every pixel. Work that does
// not reach the picture may be skipped; no pixel may change.
//
// The fingerprints hold for the rasterizer they were taken with; another
// driver or version computes its own bits, so there the test is skipped.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "frame_render.h"
#include "graphics_context.h"
#include "scene_program.h"

namespace {

const char* const RECORDED_RENDERER = "llvmpipe (LLVM 15.0.6, 256 bits)";
const char* const RECORDED_VERSION = "4.5 (Compatibility Profile) Mesa 22.3.6";

struct RecordedFrame {
    int t;                  // V.z: the frame's time in whole milliseconds
    uint64_t fingerprint;   // FNV-1a, 64 bits, of the 6220800 bytes read back
    const char* what;
};

// The times where layers fade in or are cut off, and where the acts begin
// and end.
const RecordedFrame RECORDED[] = {
    {0, 0x122a73791dee9325, "first frame, black"},
    {1000, 0x2780d3b3d755980b, "fade-in"},
    {5000, 0xf25e7938ee1abf59, "slices only"},
    {9983, 0xae7ee3ef1cc5611d, "last frame without contour lines"},
    {10016, 0x4ce349f260325d33, "contour lines begin"},
    {19783, 0xee0442f7041c2839, "a saturated slice"},
    {24000, 0x7064629535461df8, "wavy contour lines"},
    {30999, 0xd7326a3480964185, "last frame without light points"},
    {31016, 0x8029e127f58f71ce, "light points begin"},
    {33000, 0xa86e7c5c7a793f8a, "light points and the morph"},
    {40000, 0xa4dd725098bae7cd, "the shape receding"},
    {46000, 0x77fa5a0bea3fab3c, "terrain marched, not yet shown"},
    {46600, 0x4fda6f0343e0a297, "last frame without the terrain surface"},
    {46616, 0x9e12547c9b4b917f, "terrain surface begins"},
    {48000, 0x82484560aaa97c12, "lit terrain"},
    {50000, 0xaa42bc750d4cd6c6, "lit terrain, points, lines"},
    {55000, 0xd8a484a5e77372db, "the broad ring"},
    {59000, 0x8271f350a3235d88, "closing circle"},
    {60000, 0x20ed2b781d87be77, "closing circle, corners black"},
    {61000, 0x9acb3ba9242a6dd4, "mostly outside the closing circle"},
    {61999, 0xa7e8a10a8e283ffb, "last frame of the first act"},
    {62000, 0x122a73791dee9325, "second act, black"},
    {64000, 0x3398912c3edd3067, "flicker"},
    {66500, 0xa83e5f43f9f055c9, "flicker ends"},
    {70000, 0xe2a9462a8425b547, "the disc growing"},
    {85000, 0x7f8227fbb3fb85a9, "the disc at its size"},
    {103999, 0x7e5a6b62a5234470, "last frame of the second act"},
    {104000, 0x122a73791dee9325, "black end"},
    {121533, 0x122a73791dee9325, "last frame of the capture"},
};

void PrintTo(const RecordedFrame& frame, std::ostream* out)
{
    *out << "t = " << frame.t << " ms (" << frame.what << ")";
}

uint64_t fingerprint(const unsigned char* bytes, size_t count)
{
    uint64_t hash = 0xcbf29ce484222325;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3;
    }
    return hash;
}

// Each case is named by its time: "t46500".
std::string nameByTime(const testing::TestParamInfo<RecordedFrame>& info)
{
    return "t" + std::to_string(info.param.t);
}

class SceneFrameBytes : public testing::TestWithParam<RecordedFrame> {
protected:
    static void SetUpTestSuite()
    {
        opened = !openSceneRenderer(renderer) && !createWholeSceneProgram(wholeScene);
        if (opened) {
            rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        }
    }
    void SetUp() override
    {
        ASSERT_TRUE(opened) << "no graphics context or scene program";
        if (rendererName != RECORDED_RENDERER || version != RECORDED_VERSION)
            GTEST_SKIP() << "fingerprints were taken with " << RECORDED_RENDERER << ", " << RECORDED_VERSION
                         << "; this is " << rendererName << ", " << version;
    }
    static inline SceneRenderer renderer;
    static inline SceneProgram wholeScene;
    static inline bool opened = false;
    static inline std::string rendererName, version;
};

TEST_P(SceneFrameBytes, EqualTheReferenceProgram)
{
    const RecordedFrame& frame = GetParam();
    ASSERT_FALSE(renderFrame(renderer, frame.t));
    EXPECT_EQ(frame.fingerprint, fingerprint(renderer.frame.data(), renderer.frame.size()))
        << "t = " << frame.t << " ms (" << frame.what << ")";
}

// From 104 s on the frames are not drawn: the scene is black there, every
// byte of it 0, as the whole scene program draws it.
class SceneBlackEnd : public SceneFrameBytes {};

TEST_P(SceneBlackEnd, IsTheScenesOwnBlack)
{
    const RecordedFrame& frame = GetParam();
    renderFrameWith(renderer, wholeScene, frame.t);
    EXPECT_EQ(frame.fingerprint, fingerprint(renderer.frame.data(), renderer.frame.size()));
    long nonZero = 0;
    for (unsigned char byte : renderer.frame) nonZero += byte != 0;
    EXPECT_EQ(0, nonZero);
}

// The whole scene program works out in every pixel what the first act's
// program takes from its frame constants; both give the same bytes.
class WholeSceneFirstAct : public SceneFrameBytes {};

TEST_P(WholeSceneFirstAct, EqualsTheReferenceProgram)
{
    const RecordedFrame& frame = GetParam();
    renderFrameWith(renderer, wholeScene, frame.t);
    EXPECT_EQ(frame.fingerprint, fingerprint(renderer.frame.data(), renderer.frame.size()));
}

const RecordedFrame WHOLE_SCENE_FIRST_ACT[] = {
    {19783, 0xee0442f7041c2839, "a saturated slice"},
    {33000, 0xa86e7c5c7a793f8a, "light points and the morph"},
    {50000, 0xaa42bc750d4cd6c6, "lit terrain, points, lines"},
};

INSTANTIATE_TEST_SUITE_P(InTheFirstAct, WholeSceneFirstAct, testing::ValuesIn(WHOLE_SCENE_FIRST_ACT), nameByTime);

// The first act is drawn without each layer until it fades in (the contour
// lines at 10 s, the light points at 31 s, the terrain surface at 46.6 s);
// at the last time drawn without it, and at the first with it, the frames
// are the whole scene program's.
class AroundTheFadeIns : public SceneFrameBytes {};

TEST_P(AroundTheFadeIns, EqualTheReferenceProgram)
{
    const int t = GetParam().t;
    renderFrameWith(renderer, wholeScene, t);
    const std::vector<unsigned char> whole = renderer.frame;
    ASSERT_FALSE(renderFrame(renderer, t));
    EXPECT_TRUE(whole == renderer.frame) << "t = " << t << " ms";
}

const RecordedFrame AROUND_THE_FADE_INS[] = {
    {9999, 0, "last time without the contour lines"},
    {10000, 0, "first time with them"},
    {30999, 0, "last time without the light points"},
    {31000, 0, "first time with them"},
    {46499, 0, "last time without the terrain surface"},
    {46500, 0, "first time with it"},
};

INSTANTIATE_TEST_SUITE_P(InTheFirstAct, AroundTheFadeIns, testing::ValuesIn(AROUND_THE_FADE_INS), nameByTime);

const RecordedFrame BLACK_END[] = {
    {104000, 0x122a73791dee9325, "first black frame"},
    {112500, 0x122a73791dee9325, "black end"},
    {121533, 0x122a73791dee9325, "last frame of the capture"},
};

// A software rasterizer finishes the frame once; a GPU finishes each tile
// before the next. Drawn the GPU's way here, the frames are the same bytes.
class FinishedTileByTile : public SceneFrameBytes {};

TEST_P(FinishedTileByTile, EqualTheReferenceProgram)
{
    const RecordedFrame& frame = GetParam();
    const bool chosen = renderer.finishEachTile;
    renderer.finishEachTile = true;
    ASSERT_FALSE(renderFrame(renderer, frame.t));
    renderer.finishEachTile = chosen;
    EXPECT_EQ(frame.fingerprint, fingerprint(renderer.frame.data(), renderer.frame.size()));
}

// The recorded frames at `times`, to be drawn another way.
std::vector<RecordedFrame> recordedAt(std::initializer_list<int> times)
{
    std::vector<RecordedFrame> frames;
    for (int t : times)
        for (const RecordedFrame& frame : RECORDED)
            if (frame.t == t) frames.push_back(frame);
    return frames;
}

INSTANTIATE_TEST_SUITE_P(OnAGpu, FinishedTileByTile, testing::ValuesIn(recordedAt({33000, 50000, 70000})),
                         nameByTime);

INSTANTIATE_TEST_SUITE_P(FromTheBlackEnd, SceneBlackEnd, testing::ValuesIn(BLACK_END), nameByTime);

INSTANTIATE_TEST_SUITE_P(AcrossBothActs, SceneFrameBytes, testing::ValuesIn(RECORDED), nameByTime);

}  // namespace
