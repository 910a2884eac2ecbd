// The synthesizer's static state: the zero block, the noise seed and the
// delay-length table. All of it is as the process start leaves it when the
// render begins; nothing here is allocated.
#pragma once

#include <array>
#include <cstdint>

#include "song/song.h"
#include "unit_call.h"
#include "voice.h"

extern SynthState synthState;                              // all zero at process start
extern int32_t noiseSeed;                                  // 1 at process start
extern std::array<uint16_t, DELAY_TIMES_COUNT> DelayTimes; // the song's table at process start

// Puts everything back as the process start had it, so that a test can
// render again in the same process. Delay-line pages go back to the system.
void resetSynthState();

// A ChainRun over the static state, at the start of the song's streams.
ChainRun songChainRun(const Song& song);
