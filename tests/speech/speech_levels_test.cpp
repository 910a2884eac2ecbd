// SAPI 5 levels and silences in espeak-ng's terms: pitch steps of 2^(1/24),
// rate steps of 3^(1/10), silences of N x 44.1 frames.
#include <gtest/gtest.h>

#include "speech_levels.h"

namespace {

TEST(SpeechLevels, PitchStepsFromTheDefault)
{
    // The engine's pitch parameter rises one octave per 62.5 units.
    const struct { int defaultPitch, steps, expected; } cases[] = {
        {50, 0, 50}, {50, -5, 37}, {50, -10, 24}, {50, 10, 76}, {40, -5, 27}, {40, 12, 71},
        {50, 24, 100}, {10, -10, 0},   // held to the parameter's range
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, enginePitch(c.defaultPitch, c.steps)) << c.defaultPitch << ", " << c.steps << " steps";
}

TEST(SpeechLevels, RateStepsFromTheDefault)
{
    const struct { int defaultRate, steps, expected; } cases[] = {
        {175, 0, 175}, {175, -5, 101}, {175, 5, 303}, {100, 10, 300}, {300, -10, 100},
        {175, -10, 80}, {175, 10, 450},   // held to the engine's 80 to 450 words per minute
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, engineRate(c.defaultRate, c.steps)) << c.defaultRate << ", " << c.steps << " steps";
}

TEST(SpeechLevels, SilenceIsMillisecondsTimes44Point1Frames)
{
    const struct { int ms; int64_t frames; } cases[] = {
        {0, 0}, {700, 30870}, {1600, 70560}, {30000, 1323000}, {55000, 2425500}, {1, 44}, {5, 221},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frames, silenceFrames(c.ms)) << c.ms << " ms";
}

}  // namespace
