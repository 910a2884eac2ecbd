// The sequencer: at the first sample of every tick, each instrument's row
// starts, releases or holds notes on its two voices.
#pragma once

#include "song/song.h"
#include "voice.h"

// Applies the row of `instrument` at `tick` to its voices 2i and 2i + 1
// (of `voices`, the instrument voices) and to voiceSelect[instrument].
void playRow(const Song& song, Voice* voices, int32_t* voiceSelect, int instrument, int tick);
