// The record beside the movie's kept sound, as the movie tool reads it from
// the capture's folder: read strictly, and where it reads, written and read
// back to the same record.
#include <cmath>
#include <string>

#include "fuzz_check.h"
#include "movie_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    SoundRecord record;
    if (parseSoundRecord(std::string(reinterpret_cast<const char*>(data), size), record)) return 0;
    FUZZ_CHECK(record.gain > 0 && record.gain <= 1);
    FUZZ_CHECK(std::isfinite(record.loudness.truePeakDbtp) && std::isfinite(record.loudness.integratedLufs));
    FUZZ_CHECK(record.mix.size() == 64 && record.sha256.size() == 64);
    SoundRecord again;
    FUZZ_CHECK(!parseSoundRecord(soundRecordText(record), again));
    FUZZ_CHECK(again.mix == record.mix && again.sha256 == record.sha256 && again.gain == record.gain);
    FUZZ_CHECK(again.loudness.truePeakDbtp == record.loudness.truePeakDbtp);
    return 0;
}
