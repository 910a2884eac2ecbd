// Filter and Distortion units: their sample sequences from rest.
#include "filter_distortion.h"
#include "unit_rig.h"

namespace {

TEST(SilentVoice, FilterAndDistortionPassTheirInputAndKeepTheirState)
{
    for (uint8_t opcode : {OP_FILTER, OP_DISTORTION}) {
        UnitRig rig;
        rig.voice.note = 0;
        // Distinct nonzero slots make any write show in the byte comparison, a reset to zero
        // included.
        for (int j = 0; j < WORKSPACE_SLOTS; ++j) rig.voice.workspaces[0].slot[j] = 0.25f * float(j + 1);
        const UnitWorkspace before = rig.voice.workspaces[0];
        std::vector<uint8_t> bytes = opcode == OP_FILTER ? std::vector<uint8_t>{64, 128, 1} : std::vector<uint8_t>{96, 0};
        // 0.7 has no exact float, so this also catches an input rounded on its way through.
        EXPECT_EQ(0.7, rig.step(opcode, bytes, 0.7));
        EXPECT_EQ(0, std::memcmp(&before, &rig.voice.workspaces[0], sizeof before)) << "opcode " << int(opcode);
    }
}

TEST(Filter, ThreeSamplesFromRestWithConstantInput)
{
    // Frequency byte 64 (f = 0.25), resonance byte 128 (r = 1), input 1.0.
    const double low[] = {0, 0.0625, 0.16796875};
    // Low and high use the previous band, then band adds f times the new high. Sample 1: low = 0 +
    // 0.25 * 0.25 = 0.0625, high = 1 - 0.25 - 0.0625 = 0.6875, band = 0.25 + 0.25 * 0.6875 =
    // 0.421875. All values are exact in a float, so they can be compared for equality.
    const double high[] = {1, 0.6875, 0.41015625};
    const double band[] = {0.25, 0.421875, 0.5244140625};
    struct Case {
        uint8_t flags;
        double out[3];
    };
    const Case cases[] = {
        {FILTER_LOW, {low[0], low[1], low[2]}},
        {FILTER_HIGH, {high[0], high[1], high[2]}},
        {FILTER_BAND, {band[0], band[1], band[2]}},
        {FILTER_LOW | FILTER_HIGH, {low[0] + high[0], low[1] + high[1], low[2] + high[2]}},
        {FILTER_LOW_MINUS_HIGH, {-1, -0.625, -0.2421875}},
        {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        UnitRig rig;
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(c.out[n], rig.step(OP_FILTER, {64, 128, c.flags}, 1.0)) << int(c.flags) << " sample " << n;
            // The state advances whatever the flags select.
            const float* slot = rig.voice.workspaces[0].slot;
            EXPECT_EQ(low[n], slot[0]);
            EXPECT_EQ(high[n], slot[1]);
            EXPECT_EQ(band[n], slot[2]);
        }
    }
}

TEST(Filter, ModulationInputsAddToFrequencyAndResonance)
{
    // Frequency byte 0 plus 0.5 and resonance byte 0 plus 1: the same run as
    // bytes 64 and 128.
    UnitRig rig;
    // The input is added before squaring: f = (0 + 0.5)^2 = 0.25. Added afterwards it would give f
    // = 0.5 and a second high of 0.25.
    rig.voice.workspaces[0].slot[4] = 0.5f;
    rig.voice.workspaces[0].slot[5] = 1.0f;
    const double high[] = {1, 0.6875, 0.41015625};
    for (double h : high) EXPECT_EQ(h, rig.step(OP_FILTER, {0, 0, FILTER_HIGH}, 1.0));
}

TEST(Distortion, HoldByte128ShapesEverySample)
{
    UnitRig rig;
    // Drive byte 64 (0.5) leaves values within unit range unchanged, while 1.5 is clipped to 1.
    EXPECT_EQ(1.0, rig.step(OP_DISTORTION, {64, 128}, 1.5));
    EXPECT_EQ(-0.3, rig.step(OP_DISTORTION, {64, 128}, -0.3));
    EXPECT_EQ(0.5, rig.step(OP_DISTORTION, {96, 128}, 0.25));   // drive 0.75
}

TEST(Distortion, HoldSequences)
{
    struct Case {
        uint8_t hold;
        std::vector<double> in, out;
    };
    // Hold 64 takes a new input at samples 0, 3 and 7 and repeats it in between. A fresh value
    // comes back as a double, a repeated one through a float, hence 0.1 and then 0.1f. Hold 0
    // keeps the first sample throughout.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}},
        {64, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {0.1, 0.1f, 0.1f, 0.4, 0.4f, 0.4f, 0.4f, 0.8, 0.8f}},
        {128, {0.1, -0.2, 0.3}, {0.1, -0.2, 0.3}},
    };
    for (const Case& c : cases) {
        UnitRig rig;
        for (size_t n = 0; n < c.in.size(); ++n)
            EXPECT_EQ(c.out[n], rig.step(OP_DISTORTION, {64, c.hold}, c.in[n])) << int(c.hold) << " sample " << n;
    }
}

}  // namespace
