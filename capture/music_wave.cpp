/*
 * Copies the start of an interleaved stereo buffer into a newly created wave file, frame by frame.
 */
#include "music_wave.h"

#include <cstdio>

float lpSoundBuffer[MAX_SAMPLES * 2];

bool fillMusicWave(WaveFile& musicWave, const float* soundBuffer)
{
    musicWave = createWaveFile(SAMPLE_RATE, 2, 32);
    if (!reserveWaveData(musicWave, MUSIC_DURATION)) {
        std::fprintf(stderr, "mirasynth: cannot allocate the music buffer for %s: out of memory\n",
                     MUSIC_FILE_NAME);
        return false;
    }
    // Frame i starts at float 2 * i, so soundBuffer must hold at least 10716300 floats.
    for (int i = 0; i < MUSIC_FRAMES; ++i) appendWaveFrame(musicWave, &soundBuffer[2 * i]);
    return true;
}
