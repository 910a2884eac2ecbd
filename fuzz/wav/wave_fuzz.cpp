// A wave file, as the movie tool reads the sound files back (which a user
// may have replaced): read, and where it reads, every sample within the
// data and of a size the format says.
#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    PcmWave wave;
    if (parsePcmWave(std::vector<unsigned char>(data, data + size), wave)) return 0;
    FUZZ_CHECK(wave.bits == 16 || wave.bits == 32);
    FUZZ_CHECK(wave.channels >= 1);
    FUZZ_CHECK(wave.data.size() <= size);
    const int64_t samples = wave.frames() * wave.channels;
    FUZZ_CHECK(samples * (wave.bits / 8) <= int64_t(wave.data.size()));
    for (int64_t i = 0; i < samples; ++i) {
        const double sample = wave.sample(i);
        FUZZ_CHECK(std::isfinite(sample) && std::fabs(sample) <= 1.0001);
    }
    return 0;
}
