// The music file made from the rendered soundtrack.
#pragma once

#include "problem.h"
#include "sound_format.h"
#include "wave_file.h"

// Creates a 44100 Hz, 2-channel, 32-bit WaveFile reserved for 121.5 s and
// fills it with the first MUSIC_FRAMES stereo frames of `soundBuffer`. The
// Problem says when the buffer cannot be allocated.
Problem fillMusicWave(WaveFile& musicWave, const float* soundBuffer);
