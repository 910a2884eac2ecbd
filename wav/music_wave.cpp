/*
 * Copies interleaved stereo float samples into a wave, reserving its space first so that a failed
 * allocation is reported before any frame is appended.
 */
#include "music_wave.h"

#include <string>

#include "file_names.h"

Problem fillMusicWave(WaveFile& musicWave, const float* soundBuffer)
{
    musicWave = createWaveFile(SAMPLE_RATE, 2, 32);
    if (Problem why = reserveWaveData(musicWave, MUSIC_DURATION))
        return Problem{std::string("cannot allocate the music buffer for ") + MUSIC_FILE_NAME + ": " + why.what};
    for (int i = 0; i < MUSIC_FRAMES; ++i) appendWaveFrame(musicWave, &soundBuffer[2 * i]);
    return {};
}
