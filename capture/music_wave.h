// The soundtrack buffer and the music file made from it.
#pragma once

#include "timing.h"
#include "wave_file.h"

constexpr float MUSIC_DURATION = 121.5f;                 // seconds in the music file
constexpr int MUSIC_FRAMES = 5358150;                    // MUSIC_DURATION * SAMPLE_RATE
constexpr const char* MUSIC_FILE_NAME = "mirasynth.wav";

// MAX_SAMPLES interleaved stereo frames, left first; static for the whole process.
extern float lpSoundBuffer[MAX_SAMPLES * 2];

// Creates a 44100 Hz, 2-channel, 32-bit WaveFile reserved for 121.5 s and
// fills it with the first MUSIC_FRAMES frames of `soundBuffer`. Returns false
// after reporting on standard error if the buffer cannot be allocated.
bool fillMusicWave(WaveFile& musicWave, const float* soundBuffer);
