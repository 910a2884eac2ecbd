// The song's timing and size constants.
#pragma once

#include "sound_format.h"   // SAMPLE_RATE
constexpr int SAMPLES_PER_TICK = 8590;        // one pattern row, about 0.1948 s
constexpr int PATTERN_SIZE = 16;              // rows per pattern
constexpr int PATTERN_SLOTS = 39;             // pattern slots per track
constexpr int TICK_COUNT = PATTERN_SLOTS * PATTERN_SIZE;          // 624
constexpr int MAX_SAMPLES = TICK_COUNT * SAMPLES_PER_TICK;        // 5360160 stereo frames
constexpr int INSTRUMENT_COUNT = 14;
constexpr int VOICES_PER_INSTRUMENT = 2;
