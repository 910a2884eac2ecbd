// The streams, the chain interpreter, the render loop's clamp, and the
// render against the interpreter over the song's first ticks.
#include <cmath>
#include <cstring>
#include <limits>

#include "render_loop.h"
#include "song_streams.h"
#include "unit_rig.h"

namespace {

TEST(Streams, FifteenChainsOfTheSong)
{
    StreamWalk walk = walkSongStreams();
    ASSERT_FALSE(walk.unknownOpcode);
    std::vector<int> units;
    int maxStoreSlot = -1;
    for (size_t chain = 0; chain < walk.chains.size(); ++chain) {
        const std::vector<StreamUnit>& c = walk.chains[chain];
        units.push_back(int(c.size()));
        for (const StreamUnit& u : c)
            if (u.opcode == OP_STORE) {
                EXPECT_EQ(0, storeWord(u) & STORE_ADD);
                maxStoreSlot = std::max(maxStoreSlot, storeWord(u) & int(STORE_SLOT_MASK));
            }
        if (chain < INSTRUMENT_COUNT) {
            EXPECT_EQ(OP_ENVELOPE, c.front().opcode) << chain;
        }
        EXPECT_EQ(OP_OUTPUT, c.back().opcode) << chain;
    }
    EXPECT_EQ(std::vector<int>({19, 15, 15, 15, 15, 12, 22, 11, 11, 9, 14, 14, 14, 9, 8}), units);
    EXPECT_EQ(size_t(COMMAND_STREAM_SIZE), walk.commandBytes);
    EXPECT_EQ(size_t(PARAM_STREAM_SIZE), walk.paramBytes);
    EXPECT_EQ(190, maxStoreSlot);
}

// One sample of every chain, the way the render loop runs them.
struct OneSample : ::testing::Test {
    void SetUp() override { resetSynthState(); }
    void TearDown() override { resetSynthState(); }
};

TEST_F(OneSample, UnitsConsumeTheWholeStreamsAndHandOut66DelayLines)
{
    ChainRun run = songChainRun(mirasynthSong);
    Voice* voices = synthState.voices;
    voices[14].note = 48;                        // one voice playing, the others silent
    for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
        const uint8_t* param = run.params.position;
        renderInstrument(run, voices, i);
        EXPECT_EQ(0, synthState.stack.depth) << i;
        // Both voices read the same bytes, silent or not.
        if (i == 0) {
            EXPECT_EQ(param + 5 + 7 + 2 + 7 + 1 + 3 + 3 + 1 + 7 + 3 + 1 + 3 + 1 + 3 + 1 + 1 + 8 + 1 + 2, run.params.position);
        }
    }
    voices[GLOBAL_VOICE].note = GLOBAL_VOICE_NOTE;
    runChain(run, voices[GLOBAL_VOICE]);
    EXPECT_EQ(0, synthState.stack.depth);
    EXPECT_EQ(CommandStream.data() + COMMAND_STREAM_SIZE, run.command);
    EXPECT_EQ(ParamStream.data() + PARAM_STREAM_SIZE, run.params.position);
    EXPECT_EQ(66, synthState.pool.cursor);
    EXPECT_NE(0.0f, voices[14].mainOut[0]);
    EXPECT_EQ(0.0f, voices[16].mainOut[0]);
}

TEST_F(OneSample, AVoiceWhoseFirstEnvelopeIsDoneFallsSilent)
{
    ChainRun run = songChainRun(mirasynthSong);
    Voice* voices = synthState.voices;
    for (int k = 0; k < 2; ++k) {
        voices[18 + k].note = 60;               // instrument 9
        voices[18 + k].releaseCount = 1;
        voices[18 + k].workspaces[0].slot[1] = 1e-9f;   // about to finish its release
    }
    voices[19].workspaces[0].slot[1] = 0.5f;
    for (int i = 0; i < INSTRUMENT_COUNT; ++i) renderInstrument(run, voices, i);
    EXPECT_EQ(0, voices[18].note);
    EXPECT_EQ(60, voices[19].note);
}

TEST(RenderLoop, WrittenSamplesAreClampedToUnitRange)
{
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-3.0f, -1.0f}, Case{1.0f, 1.0f}, Case{-1.0f, -1.0f},
                          Case{0.25f, 0.25f}, Case{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                          Case{-std::numeric_limits<float>::infinity(), -1.0f}})
        EXPECT_EQ(c.out, clampSample(c.in)) << c.in;
}

// The render must give the interpreter's bits. The song's first 40 ticks
// hold note starts, releases, voices falling silent and delay lines ringing
// out and draining in silent voices.
TEST(RenderLoop, RenderMatchesTheInterpreterOverTheFirstTicks)
{
    constexpr int ticks = 40;
    std::vector<float> interpreted(size_t(ticks) * SAMPLES_PER_TICK * 2);
    resetSynthState();
    renderInterpreted(interpreted.data(), ticks);
    // The notes of row 0 already sound in frame 0.
    EXPECT_NE(0.0f, interpreted[0]);
    EXPECT_NE(0.0f, interpreted[1]);
    std::vector<float> rendered(interpreted.size(), 7.0f);
    resetSynthState();
    renderTicks(rendered.data(), ticks);
    EXPECT_EQ(0, std::memcmp(interpreted.data(), rendered.data(), interpreted.size() * sizeof(float)));
    resetSynthState();
}

}  // namespace
