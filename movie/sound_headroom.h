// The movie's sound given headroom: the one gain for the whole mix with
// which the sound, as the movie encodes it, decodes with a true peak of at
// most MAX_TRUE_PEAK_DBTP.
#pragma once

#include <string>
#include <vector>

#include "loudness.h"
#include "problem.h"
#include "soundtrack_mix.h"
#include "temporary_files.h"

// Measures the loudness of what ffmpeg decodes from the file `fd` (given to
// it as its descriptor 3; `format` describes raw samples, empty for a file
// of its own format), for making `movie`.
Problem measureLoudness(const std::vector<std::string>& format, int fd, const std::string& movie, Loudness& loudness);

// The gain that fitHeadroom found, and the loudness of the sound encoded
// with it.
struct Headroom {
    Problem problem;   // that it cannot make `movie`, and why
    double gain = 1;
    Loudness loudness;
};

// Finds the one gain for the whole mix, at most 1, with which the sound as
// the movie encodes it decodes with a true peak of at most
// MAX_TRUE_PEAK_DBTP: from the mix's own true peak, then lowered by what the
// encoding adds, measured on the sound encoded alone into the file `trial`,
// which is left holding the sound so encoded with that gain. The file
// `sound` holds the mix as raw floats; it is left holding the mix times that
// gain.
Headroom fitHeadroom(int sound, int trial, const SoundtrackMix& mix, const std::string& movie);
