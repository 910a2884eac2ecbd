// The presentation's soundtrack as it plays: the music with the speech laid
// over it from the same start, each at its own level.
#pragma once

#include <cstdint>
#include <vector>

#include "wave_reader.h"

struct SoundtrackMix {
    std::vector<float> samples;   // interleaved stereo, 44100 Hz
    double plainPeak = 0;         // the largest |music + speech|
    double plainPeakSeconds = 0;  // where it is
    int64_t samplesOverFullScale = 0;   // samples of music + speech beyond ±1
    double speechGain = 1;        // what the speech is multiplied by: 1 unless the plain sum goes beyond full scale
};

// Mixes `frames` stereo frames (the video's length): music + speechGain ×
// speech, each track cut there or followed by silence. Where the plain sum
// would go beyond full scale, the speech is lowered as a whole, by just as
// much as it takes for no sample to go beyond ±1; the music is never
// changed (unless it is beyond full scale on its own, which is held at
// full scale). Both tracks must be stereo at the same rate.
SoundtrackMix mixSoundtrack(const PcmWave& music, const PcmWave& speech, int64_t frames);
