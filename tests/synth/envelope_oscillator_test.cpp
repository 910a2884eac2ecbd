// Envelope and Oscillator units, the noise generator, the waveforms and the
// Waveshaper, with the exact values they must give.
#include <cmath>
#include <limits>

#include "envelope_oscillator.h"
#include "unit_rig.h"

namespace {

// The shaper takes its amount as a curve worked out beforehand; this joins both steps, so that the
// tests can give the amount itself.
double waveshaper(double input, double amount) { return waveshape(input, waveshaperCurve(amount)); }

constexpr uint8_t SINE = OSC_SINE, NOISE = OSC_NOISE, LFO = OSC_LFO;

// An envelope keeps its state as an integer in slot 0, where an oscillator keeps its phase as a
// float.
int32_t state(const UnitWorkspace& ws) { return slotAsInt(ws, 0); }

TEST(Noise, FirstDrawsAfterStart)
{
    // Each draw advances the seed it is given, so the expected values hold only in this order.
    int32_t seed = 1;
    EXPECT_NEAR(-7.45384e-06, noiseDraw(seed), 5e-12);
    EXPECT_NEAR(-0.1193136, noiseDraw(seed), 5e-8);
    EXPECT_NEAR(0.1468767, noiseDraw(seed), 5e-8);
    EXPECT_NEAR(-0.9444732, noiseDraw(seed), 5e-8);
}

TEST(Noise, TwoNoiseOscillatorsInOneChainTakeAlternateDraws)
{
    UnitRig rig;
    // Both oscillators draw from the rig's one seed: the first run takes draws 1 and 2 in chain
    // order, the second run draws 3 and 4 of the same sequence as in the test above.
    rig.chain({OP_OSCILLATOR, OP_OSCILLATOR, OP_END},
              {64, 64, 0, 64, 64, 128, NOISE, 64, 64, 0, 64, 64, 128, NOISE});
    ASSERT_EQ(2, rig.stack.depth);
    EXPECT_NEAR(-7.45384e-06, rig.stack.value[0], 5e-12);
    EXPECT_NEAR(-0.1193136, rig.stack.value[1], 5e-8);
    rig.chain({OP_OSCILLATOR, OP_OSCILLATOR, OP_END},
              {64, 64, 0, 64, 64, 128, NOISE, 64, 64, 0, 64, 64, 128, NOISE});
    // The stack still holds the first run's two values, so the new ones are at 2 and 3.
    EXPECT_NEAR(0.1468767, rig.stack.value[2], 5e-8);
    EXPECT_NEAR(-0.9444732, rig.stack.value[3], 5e-8);
}

TEST(SilentVoice, EnvelopeAndOscillatorPushZeroAndTouchNothing)
{
    struct Case {
        uint8_t opcode;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{OP_ENVELOPE, {0, 64, 64, 64, 128}}, Case{OP_OSCILLATOR, {64, 64, 0, 64, 64, 128, NOISE}},
                          Case{OP_OSCILLATOR, {64, 64, 0, 64, 64, 128, SINE}}}) {
        UnitRig rig;
        rig.voice.note = 0;
        // A release is pending too, and must not move the envelope's state while the note is 0.
        rig.voice.releaseCount = 3;
        // Distinct nonzero values (0.125, 0.25 and so on) make a cleared or changed slot show up
        // in the memcmp.
        for (int j = 0; j < WORKSPACE_SLOTS; ++j) rig.voice.workspaces[0].slot[j] = 0.125f * float(j + 1);
        const UnitWorkspace before = rig.voice.workspaces[0];
        rig.unit(c.opcode, c.bytes);
        ASSERT_EQ(1, rig.stack.depth);
        EXPECT_EQ(0.0, rig.stack.value[0]);
        // Negative zero would pass the comparison above, so the sign is checked as well.
        EXPECT_FALSE(std::signbit(rig.stack.value[0]));
        EXPECT_EQ(0, std::memcmp(&before, &rig.voice.workspaces[0], sizeof before)) << "opcode " << int(c.opcode);
        // The noise case must not use up a draw, or a silent voice would change what the sounding
        // ones get.
        EXPECT_EQ(1, rig.seed);
    }
}

// Envelope bytes: attack, decay, sustain, release, gain.
TEST(Envelope, AttackByteZeroGivesFullLevelAtOnceThenDecays)
{
    UnitRig rig;
    EXPECT_EQ(0.5, rig.pushed(OP_ENVELOPE, {0, 64, 64, 64, 64}));
    EXPECT_EQ(ENV_DECAY, state(rig.voice.workspaces[0]));
    EXPECT_EQ(1.0f, rig.voice.workspaces[0].slot[1]);
    // Gain byte 64 is 64/128 = 0.5 and decay byte 64 takes off 1/4096 a sample, so the second
    // value is 4095/4096 * 0.5.
    EXPECT_EQ((1.0 - 1.0 / 4096) * 0.5, rig.pushed(OP_ENVELOPE, {0, 64, 64, 64, 64}));
}

TEST(Envelope, AttackByte64ReachesFullLevelInExactly4096Samples)
{
    UnitRig rig;
    double level = 0;
    // The step 1/4096 is a power of two, so the sum has no rounding error and can be compared
    // exactly. After 4095 calls the level is 4095/4096, still in attack; the next call reaches 1
    // and changes to decay at once.
    for (int n = 1; n < 4096; ++n) level = rig.pushed(OP_ENVELOPE, {64, 64, 64, 64, 128});
    EXPECT_EQ(ENV_ATTACK, state(rig.voice.workspaces[0]));
    EXPECT_EQ(4095.0 / 4096, level);
    EXPECT_EQ(1.0, rig.pushed(OP_ENVELOPE, {64, 64, 64, 64, 128}));
    EXPECT_EQ(ENV_DECAY, state(rig.voice.workspaces[0]));
}

TEST(Envelope, SustainAtOrAboveFullLevelIsReachedOnTheFirstDecaySample)
{
    for (uint8_t sustain : {uint8_t(128), uint8_t(200)}) {
        UnitRig rig;
        EXPECT_EQ(1.0, rig.pushed(OP_ENVELOPE, {0, 128, sustain, 64, 128}));   // full level, then decay
        // Sustain byte 200 is 200/128 = 1.5625, above the full level. The first decay sample lands
        // on the sustain level itself, so the output steps up from 1 to 1.5625.
        EXPECT_EQ(sustain / 128.0, rig.pushed(OP_ENVELOPE, {0, 128, sustain, 64, 128}));
        EXPECT_EQ(ENV_SUSTAIN, state(rig.voice.workspaces[0]));
        EXPECT_EQ(sustain / 128.0, rig.pushed(OP_ENVELOPE, {0, 128, sustain, 64, 128}));
    }
}

TEST(Envelope, ReleaseStartsFromTheLevelReached)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int samplesBefore;
        double levelAfterRelease;
    };
    // The release takes its first step in the same call that notices it. In attack, 100 samples
    // reach 100/4096 and release byte 64 takes off 1/4096, leaving 99/4096. Release byte 32 takes
    // off 1/64: from 4095/4096 after one decay sample, and from the sustain level 32/128 = 0.25,
    // which decay byte 0 reaches at once.
    const Case cases[] = {
        {{64, 64, 64, 64, 128}, 100, 99.0 / 4096},                     // in attack
        {{0, 64, 32, 32, 128}, 2, (1.0 - 1.0 / 4096) - 1.0 / 64},      // in decay, above sustain
        {{0, 0, 32, 32, 128}, 5, 0.25 - 1.0 / 64},                     // in sustain
    };
    for (const Case& c : cases) {
        UnitRig rig;
        for (int n = 0; n < c.samplesBefore; ++n) rig.pushed(OP_ENVELOPE, c.bytes);
        rig.voice.releaseCount = 1;
        EXPECT_EQ(c.levelAfterRelease, rig.pushed(OP_ENVELOPE, c.bytes));
        EXPECT_EQ(ENV_RELEASE, state(rig.voice.workspaces[0]));
    }
}

TEST(Envelope, ReleaseToZeroIsDoneAndKeepsPushingZeroWhileTheNoteStays)
{
    UnitRig rig;
    // The attack is still under way here, at 100/4096 or about 0.024. A release step of 1 goes far
    // past zero, so the level has to stop at 0 and not turn negative.
    for (int n = 0; n < 100; ++n) rig.pushed(OP_ENVELOPE, {64, 64, 64, 0, 128});
    rig.voice.releaseCount = 1;
    // Release byte 0: the whole range in one sample.
    EXPECT_EQ(0.0, rig.pushed(OP_ENVELOPE, {64, 64, 64, 0, 128}));
    EXPECT_EQ(ENVELOPE_DONE, state(rig.voice.workspaces[0]));
    EXPECT_EQ(0.0f, rig.voice.workspaces[0].slot[1]);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(0.0, rig.pushed(OP_ENVELOPE, {64, 64, 64, 0, 128}));
        EXPECT_EQ(ENVELOPE_DONE, state(rig.voice.workspaces[0]));
    }
}

TEST(Envelope, RatesOfTheTimeBytes)
{
    // The three points lie on 2 to the power of -24 times the input: the middle gives 2^-12 =
    // 1/4096, and the top needs 2^24, about 16.8 million samples, for the whole range.
    EXPECT_EQ(1.0, envelopeRate(0.0));
    EXPECT_EQ(1.0 / 4096, envelopeRate(0.5));
    EXPECT_EQ(std::ldexp(1.0, -24), envelopeRate(1.0));
}

// Oscillator bytes: transpose, detune, phase, width, shape, gain, flags.
TEST(Oscillator, SemitoneValue81SoundsAt440HzFromTheFirstSample)
{
    struct Case {
        uint8_t transpose, detune;
        int note;
    };
    // Each case adds up to semitone 81. Transpose counts from 64, so 76 adds 12 to note 69 and 52
    // takes 12 from note 93; detune bytes 128 and 0 shift by one semitone up and down, from notes
    // 80 and 82.
    for (const Case& c : {Case{64, 64, 81}, Case{76, 64, 69}, Case{64, 128, 80}, Case{64, 0, 82}, Case{52, 64, 93}}) {
        UnitRig rig;
        rig.voice.note = c.note;
        rig.unit(OP_OSCILLATOR, {c.transpose, c.detune, 0, 128, 64, 128, SINE});
        // The first sample already advances the phase by one increment.
        double increment = rig.voice.workspaces[0].slot[0];
        // 0.0099773 cycles a sample is 440 Hz at 44100 samples a second.
        EXPECT_NEAR(0.0099773, increment, 5e-8);
        EXPECT_NEAR(440.0, increment * SAMPLE_RATE, 2e-3);
        EXPECT_NEAR(std::sin(TWO_PI * double(increment)), top(rig.stack), 1e-6);
    }
}

TEST(Oscillator, LfoModeIgnoresTheNoteAndRunsNear1Point28Hz)
{
    for (int note : {1, 60, 127}) {
        UnitRig rig;
        rig.voice.note = note;
        rig.unit(OP_OSCILLATOR, {64, 64, 0, 128, 64, 128, SINE | LFO});
        EXPECT_EQ(LFO_FREQ_BASE, rig.voice.workspaces[0].slot[0]);
        EXPECT_NEAR(1.2833, rig.voice.workspaces[0].slot[0] * SAMPLE_RATE, 1e-4);
    }
}

TEST(Oscillator, PhaseWrapsToItsFractionalPart)
{
    UnitRig rig;
    rig.voice.note = 1;
    // Pitch input chosen so that the increment is 0.002 cycles per sample.
    double semitones = std::log2(0.002 / NOTE_FREQ_BASE) / double(ONE_TWELFTH);
    // Note 1 supplies one semitone and slot 2 the rest, hence the minus one. The sum is about 53.2
    // semitones above the base frequency.
    rig.voice.workspaces[0].slot[2] = float(semitones - 1);
    rig.voice.workspaces[0].slot[0] = 0.999f;
    rig.unit(OP_OSCILLATOR, {64, 64, 0, 128, 64, 128, SINE});
    // 0.999 + 0.002 passes 1 and leaves 0.001. The tolerance allows for phase and pitch being
    // stored as floats.
    EXPECT_NEAR(0.001, rig.voice.workspaces[0].slot[0], 2e-6);
    // An input above 2 shows that more than one whole cycle is taken off: 2.001 gives 0.001.
    EXPECT_EQ(std::fmod(0.002 + 0.999 + 1.0, 1.0), rem1(0.002 + 0.999 + 1.0));
}

TEST(Waveforms, EdgesOfTheWidth)
{
    // The triangle rises from -1 at phase 0 to 1 at the width, then falls back to -1 at phase 1.
    // With width 0.5, phases 0.25 and 0.75 are halfway along each slope, so both give 0.
    EXPECT_EQ(0.0, skewedTriangle(0.25, 0.5));
    EXPECT_EQ(1.0, skewedTriangle(0.5, 0.5));
    EXPECT_EQ(0.0, skewedTriangle(0.75, 0.5));
    EXPECT_EQ(-1.0, skewedTriangle(0.0, 1.0));      // width 1: a rising saw
    // The peak belongs to the rising part, which matters at width 1, where the falling part has no
    // length.
    EXPECT_EQ(1.0, skewedTriangle(1.0, 1.0));
    EXPECT_EQ(1.0, pulseWave(0.3, 0.3));             // phase equal to the width: +1
    EXPECT_EQ(-1.0, pulseWave(0.3000001, 0.3));
    // One whole sine cycle is squeezed into the width, so it ends where the phase equals the
    // width; rounding leaves it only near 0.
    EXPECT_NEAR(0.0, sineWave(0.4, 0.4), 1e-15);     // sin(2 pi)
    EXPECT_EQ(0.0, sineWave(0.41, 0.4));             // silent past the width
    EXPECT_EQ(1.0, sineWave(0.25, 1.0));
}

TEST(Oscillator, WaveformOfEachFlagAfterOneSample)
{
    // Width byte 64 and phase byte 64: the waveform sees phase 0.5 + increment.
    struct Case {
        uint8_t flags;
        double expected;
    };
    // The phase is just past the width of 0.5: the pulse has dropped to -1, the sine has gone
    // silent and the triangle has barely left its peak. Note 1 with transpose byte 0 is semitone
    // -63, which keeps the increment small enough for the tolerance.
    for (const Case& c : {Case{OSC_PULSE, -1.0}, Case{OSC_SINE, 0.0}, Case{OSC_TRIANGLE, 1.0}}) {
        UnitRig rig;
        rig.voice.note = 1;
        rig.unit(OP_OSCILLATOR, {0, 64, 64, 64, 64, 128, c.flags});
        EXPECT_NEAR(c.expected, top(rig.stack), 1e-4) << int(c.flags);
    }
}

TEST(Waveshaper, FullScaleInputsStayAtFullScaleForEveryAmount)
{
    // Bytes 0 and 128 are left out, so the amount stays strictly between 0 and 1.
    for (int b = 1; b <= 127; ++b) {
        double amount = b / 128.0;
        EXPECT_EQ(1.0, waveshaper(2.0, amount)) << b;
        EXPECT_EQ(1.0, waveshaper(1.0, amount)) << b;
        EXPECT_EQ(-1.0, waveshaper(-3.0, amount)) << b;
        // The amount is the output for input 0.5, and the curve is odd, so -0.5 gives its
        // negative.
        EXPECT_NEAR(amount, waveshaper(0.5, amount), 1e-15) << b;
        EXPECT_NEAR(-amount, waveshaper(-0.5, amount), 1e-15) << b;
    }
    // With k = (2a - 1) / (1 - a), the values here fit (1 + k)x / (1 + kx). Amount 0.75 gives k =
    // 2, so 0.25 becomes 0.75 / 1.5 = 0.5; amount 0.5 gives k = 0, which leaves the input as it
    // is.
    EXPECT_EQ(0.5, waveshaper(0.25, 0.75));
    EXPECT_EQ(0.3, waveshaper(0.3, 0.5));
    // A NaN input has to come out as full scale, so that it does not spread into later sums.
    EXPECT_EQ(1.0, waveshaper(std::numeric_limits<double>::quiet_NaN(), 0.75));
    // Amount 127/128 gives k = 126: 25.4 / 26.2, about 0.969.
    EXPECT_NEAR(127 * 0.2 / (1 + 126 * 0.2), waveshaper(0.2, 127 / 128.0), 1e-15);
}

}  // namespace
