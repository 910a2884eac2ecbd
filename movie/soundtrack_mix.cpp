#include "soundtrack_mix.h"

#include <algorithm>
#include <cmath>

namespace {

double sampleOr0(const PcmWave& wave, int64_t index)
{
    return index < wave.frames() * wave.channels ? wave.sample(index) : 0.0;
}

}  // namespace

SoundtrackMix mixSoundtrack(const PcmWave& music, const PcmWave& speech, int64_t frames)
{
    SoundtrackMix mix;
    const int64_t count = frames * 2;

    // The largest speech gain, at most 1, for which no sample of
    // music + gain × speech lies beyond ±1, found where the speech carries
    // music that is within full scale beyond it. (Music beyond full scale on
    // its own, which this project's writer never stores, the speech cannot
    // mend; such a sample is held at full scale below.)
    for (int64_t i = 0; i < count; ++i) {
        const double m = sampleOr0(music, i), s = sampleOr0(speech, i);
        const double sum = m + s;
        if (std::fabs(sum) > mix.plainPeak) {
            mix.plainPeak = std::fabs(sum);
            mix.plainPeakSeconds = double(i / 2) / music.sampleRate;
        }
        if (std::fabs(sum) <= 1.0) continue;
        ++mix.samplesOverFullScale;
        const double limit = sum > 0 ? 1.0 : -1.0;
        if (std::fabs(m) < 1.0 && (s > 0) == (limit > 0))
            mix.speechGain = std::min(mix.speechGain, (limit - m) / s);
    }
    // With that gain a sum is at most a rounding beyond ±1, which the float
    // it is stored as rounds back, or is held at full scale.
    mix.samples.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const double value = sampleOr0(music, i) + mix.speechGain * sampleOr0(speech, i);
        mix.samples[size_t(i)] = float(std::clamp(value, -1.0, 1.0));
    }
    return mix;
}
