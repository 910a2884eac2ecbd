// The soundtrack buffer and the music file made from it.
#pragma once

#include "problem.h"
#include "timing.h"
#include "wave_file.h"

constexpr float MUSIC_DURATION = 121.5f;                 // seconds in the music file
constexpr int MUSIC_FRAMES = 5358150;                    // MUSIC_DURATION * SAMPLE_RATE

// MAX_SAMPLES interleaved stereo frames, left first; static for the whole process.
extern float lpSoundBuffer[MAX_SAMPLES * 2];

// Creates a 44100 Hz, 2-channel, 32-bit WaveFile reserved for 121.5 s and
// fills it with the first MUSIC_FRAMES frames of `soundBuffer`. The Problem
// says when the buffer cannot be allocated.
Problem fillMusicWave(WaveFile& musicWave, const float* soundBuffer);
