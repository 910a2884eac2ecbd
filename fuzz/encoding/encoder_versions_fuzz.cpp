// What ffmpeg says of its version and what x264 writes into a stream, of
// any bytes (another ffmpeg, a script named ffmpeg): the input up to its
// first NUL is ffmpeg's output, the rest the stream. The versions read are
// one line of text, as a record holds them.
#include <string>

#include "encoder_version_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\0');
    const std::string ffmpeg = input.substr(0, end);
    const std::string stream = end == std::string::npos ? "" : input.substr(end + 1);
    const EncoderVersions read = encoderVersionsIn(ffmpeg, stream);
    if (read.problem) {
        FUZZ_CHECK(read.versions.empty());
        return 0;
    }
    FUZZ_CHECK(read.versions.rfind("ffmpeg version ", 0) == 0);
    FUZZ_CHECK(read.versions.find("; x264 - core ") != std::string::npos);
    for (unsigned char c : read.versions) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    return 0;
}
