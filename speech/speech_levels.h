// How the script's SAPI 5 levels and silences become espeak-ng parameters and
// frames of the 44100 Hz track.
#pragma once

#include <cstdint>

inline constexpr int SPEECH_TRACK_RATE = 44100;

// The espeakPITCH value (0 to 100) for a pitch `steps` SAPI steps from the
// voice's default, given the engine's default value.
int enginePitch(int defaultPitch, int steps);

// The espeakRATE value (words per minute, 80 to 450) for a rate `steps` SAPI
// steps from the voice's default, given the engine's default value.
int engineRate(int defaultRate, int steps);

// N milliseconds at 44100 Hz: N × 44.1 frames, to the nearest frame.
int64_t silenceFrames(int ms);
