#include "sound_headroom.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "descriptor_io.h"
#include "movie_encoder.h"

namespace {

// Writes the mix, times `gain`, into the sound file from its start.
Problem writeSound(int sound, const SoundtrackMix& mix, double gain)
{
    std::vector<float> samples = mix.samples;
    if (gain != 1)
        for (float& sample : samples) sample = float(double(sample) * gain);
    if (lseek(sound, 0, SEEK_SET) != 0) return Problem{std::strerror(errno)};
    return writeAll(sound, samples.data(), samples.size() * sizeof(float));
}

}  // namespace

Problem measureLoudness(const std::vector<std::string>& format, int fd, const std::string& movie, Loudness& loudness)
{
    std::string messages;
    if (Problem problem = runMovieFfmpeg(loudnessCommand(format, "/dev/fd/3"), {fd}, movie, messages)) return problem;
    if (Problem why = readLoudness(messages, loudness)) return Problem{"cannot make " + movie + ": " + why.what};
    return {};
}

Headroom fitHeadroom(int sound, int trial, const SoundtrackMix& mix, const std::string& movie)
{
    Headroom headroom;
    Loudness& loudness = headroom.loudness;
    if ((headroom.problem = measureLoudness(mixFormat(), sound, movie, loudness))) return headroom;
    double& gain = headroom.gain;
    gain = std::pow(10.0, headroomGainDb(loudness.truePeakDbtp) / 20);
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (gain != 1)
            if ((headroom.problem = writeSound(sound, mix, gain))) return headroom;
        std::string messages;
        if ((headroom.problem =
                 runMovieFfmpeg(soundCommand("/dev/fd/4", "/dev/fd/3"), {trial, sound}, movie, messages)))
            return headroom;
        if ((headroom.problem = measureLoudness({}, trial, movie, loudness))) return headroom;
        if (loudness.truePeakDbtp <= MAX_TRUE_PEAK_DBTP) return headroom;
        // A twentieth of a dB more than the overshoot, so as not to creep up on it.
        gain *= std::pow(10.0, headroomGainDb(loudness.truePeakDbtp, 0.05) / 20);
    }
    headroom.problem = Problem{"cannot make " + movie + ": its sound keeps a true peak of " +
                              std::to_string(loudness.truePeakDbtp) + " dBTP after encoding"};
    return headroom;
}
