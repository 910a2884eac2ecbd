#include "speech_levels.h"

#include <algorithm>
#include <cmath>

#include <espeak-ng/speak_lib.h>

// Pitch. SAPI multiplies the voice's pitch by 2^(1/24) per step. espeak-ng's
// espeakPITCH parameter (0 to 100) moves the voice's base pitch close to
// exponentially: measured on the default English voice with a flat
// intonation, 0 gives about 53.5 Hz, 50 (the default) about 89 Hz and 100
// about 158 Hz, one octave per about 62.5 units. A pitch of n steps is
// therefore the engine's default value plus n/24 octave of 62.5 units,
// rounded and held to the parameter's range: with the default of 50, -5 steps
// is 37, -10 steps 24 and +10 steps 76.
static constexpr double PITCH_UNITS_PER_OCTAVE = 62.5;

int enginePitch(int defaultPitch, int steps)
{
    const double value = defaultPitch + steps / 24.0 * PITCH_UNITS_PER_OCTAVE;
    return std::clamp(int(std::lround(value)), 0, 100);
}

// Rate. SAPI multiplies the speaking rate by 3^(1/10) per step. espeak-ng's
// espeakRATE parameter is in words per minute (default 175) and the length of
// the speech is inversely proportional to it, so the factor applies to the
// default value directly, rounded and held to the engine's range of 80 to
// 450: with the default of 175, -5 steps is 101 words per minute and +5 steps
// 303; -10 steps (58) is spoken at the engine's slowest, 80, and +10 steps
// (525) at its fastest, 450.
int engineRate(int defaultRate, int steps)
{
    const double value = defaultRate * std::pow(3.0, steps / 10.0);
    return std::clamp(int(std::lround(value)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

int64_t silenceFrames(int ms)
{
    return (int64_t(ms) * 441 + 5) / 10;
}
