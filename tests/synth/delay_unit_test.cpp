// DelayUnit: impulse responses, tuned lengths, line hand-out, modulation
// and the single-subtraction wrap.
#include <algorithm>

#include "delay_unit.h"
#include "unit_rig.h"

namespace {

// Delay bytes: pregain, dry, feedback, damp, mod rate, mod depth, index, lines.
constexpr uint8_t SHORT_ENTRY = 19;   // set to 4 samples by the tests

std::vector<double> impulseResponse(uint8_t dry, uint8_t feedback, uint8_t damp, int samples)
{
    UnitRig rig;
    rig.times[SHORT_ENTRY] = 4;
    std::vector<double> out;
    for (int n = 0; n < samples; ++n) {
        rig.rewindPool();
        out.push_back(rig.step(OP_DELAY, {128, dry, feedback, damp, 0, 0, SHORT_ENTRY, 1}, n == 0 ? 1.0 : 0.0));
    }
    return out;
}

TEST(Delay, ImpulseThroughALineOfFourSamples)
{
    std::vector<double> out = impulseResponse(0, 0, 0, 8);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(0.0, out[n]);
    EXPECT_EQ(1.0, out[4]);
    EXPECT_EQ(-0.00390625, out[5]);
    EXPECT_NEAR(-0.0038909912, out[6], 5e-11);
    EXPECT_NEAR(-0.0038757920, out[7], 5e-11);
}

TEST(Delay, FeedbackHalvesEachRepeat)
{
    std::vector<double> out = impulseResponse(0, 64, 0, 13);
    EXPECT_EQ(1.0, out[4]);
    EXPECT_NEAR(0.4961393, out[8], 5e-8);
    EXPECT_NEAR(0.25, out[12], 0.01);
    EXPECT_LT(out[12], 0.25);
}

TEST(Delay, DryShareAndTheDelayedCopy)
{
    std::vector<double> out = impulseResponse(128, 0, 0, 5);
    EXPECT_EQ(1.0, out[0]);
    EXPECT_NEAR(0.9961393, out[4], 5e-8);
}

TEST(Delay, FullDampingFeedsNothingBack)
{
    EXPECT_EQ(impulseResponse(0, 0, 0, 16), impulseResponse(0, 127, 128, 16));
}

TEST(Delay, TunedLengthFollowsTheNote)
{
    struct Case {
        int note;
        uint16_t length;
    };
    for (const Case& c : {Case{60, 337}, Case{0, 10788}, Case{GLOBAL_VOICE_NOTE, 4805}}) {
        UnitRig rig;
        rig.voice.note = c.note;
        rig.step(OP_DELAY, {128, 0, 0, 0, 0, 0, 0, 1}, 0.0);
        EXPECT_EQ(c.length, rig.times[0]) << c.note;
        EXPECT_EQ(c.length, tunedLength(c.note));
    }
}

TEST(Delay, EightLinesTakeEightRecordsAndEntriesOneToEight)
{
    UnitRig rig;
    std::vector<double> out;
    for (int n = 0; n <= 1618; ++n) {
        rig.rewindPool();
        out.push_back(rig.step(OP_DELAY, {128, 0, 0, 0, 0, 0, 1, 8}, n == 0 ? 1.0 : 0.0));
        EXPECT_EQ(8, synthState.pool.cursor);
    }
    for (int entry = 1; entry <= 8; ++entry) {
        int length = SONG_DELAY_TIMES[entry];
        EXPECT_GT(out[length], 0.9) << length;            // the impulse comes back after exactly L samples
        EXPECT_LT(std::abs(out[length - 1]), 0.1) << length;
    }
    // The unit's DC blocker lives in the ninth record.
    EXPECT_NE(0.0f, rig.record(8).dcOut);
    EXPECT_EQ(0.0f, rig.record(7).dcOut);
}

TEST(Delay, ModulationSwingsTheReadOffsetOverOneCycle)
{
    UnitRig rig;
    rig.times[SHORT_ENTRY] = 4096;
    for (int k = 0; k < 4096; ++k) rig.record(0).delayBuffer[k] = float(k);
    std::vector<int> offsets;
    for (int n = 0; n < 2048; ++n) {
        rig.rewindPool();
        // Nothing is written back (pregain and feedback 0): the value read at
        // sample n is n + the read offset; the DC blocker keeps it in dcIn.
        rig.step(OP_DELAY, {0, 0, 0, 0, 128, 128, SHORT_ENTRY, 1}, 0.0);
        offsets.push_back(int(rig.record(1).dcIn) - n);
    }
    EXPECT_EQ(1030, offsets[0]);
    EXPECT_EQ(0, *std::min_element(offsets.begin(), offsets.end()));
    EXPECT_EQ(2048, *std::max_element(offsets.begin(), offsets.end()));
    for (int n = 0; n < 1024; ++n) EXPECT_EQ(offsets[n], offsets[n + 1024]) << n;
}

TEST(Delay, FixedModulationDepthShortensTheDelay)
{
    UnitRig rig;
    rig.times[SHORT_ENTRY] = 1000;
    std::vector<double> out;
    for (int n = 0; n < 700; ++n) {
        rig.rewindPool();
        out.push_back(rig.step(OP_DELAY, {128, 0, 0, 0, 0, 97, SHORT_ENTRY, 1}, n == 0 ? 1.0 : 0.0));
    }
    // Depth byte 97 with rate 0: the offset is 338 samples, the delay 1000 - 338.
    EXPECT_EQ(1.0, out[662]);
    EXPECT_LT(std::abs(out[661]), 0.01);
}

TEST(Delay, ShortenedTunedLineWrapsByOneSubtraction)
{
    UnitRig rig;
    rig.record(0).writeIndex = 5000;       // as left by a silence at length 10788
    rig.voice.note = 60;                   // length 337
    const int expected[] = {4664, 4328, 3992};
    for (int w : expected) {
        rig.rewindPool();
        rig.step(OP_DELAY, {128, 0, 0, 0, 0, 0, 0, 1}, 1.0);
        EXPECT_EQ(w, rig.record(0).writeIndex);
    }
    EXPECT_EQ(1.0f, rig.record(0).delayBuffer[5000]);   // written beyond the length
}

}  // namespace
