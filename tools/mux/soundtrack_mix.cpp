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
    // music + gain × speech lies beyond ±1.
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
        mix.speechGain = std::min(mix.speechGain, std::max(0.0, (limit - m) / s));
    }
    // Products and sums round: step the gain down until every sample is
    // within full scale as the float it is stored as.
    for (;;) {
        mix.samples.assign(size_t(count), 0.0f);
        bool within = true;
        for (int64_t i = 0; i < count; ++i) {
            const float value = float(sampleOr0(music, i) + mix.speechGain * sampleOr0(speech, i));
            within = within && std::fabs(value) <= 1.0f;
            mix.samples[size_t(i)] = value;
        }
        if (within || mix.speechGain == 0.0) break;
        mix.speechGain = std::nextafter(mix.speechGain, 0.0) * (1 - 1e-12);
    }
    return mix;
}
