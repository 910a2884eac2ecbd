#include "wave_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint32_t little32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t little16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

double PcmWave::sample(int64_t index) const
{
    const unsigned char* p = data.data() + index * (bits / 8);
    if (bits == 16) return double(int16_t(little16(p))) / 32767.0;
    return double(int32_t(little32(p))) / 2147483647.0;
}

Problem readPcmWave(const std::string& path, PcmWave& wave)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Problem{std::strerror(errno)};
    std::vector<unsigned char> bytes;
    unsigned char part[1 << 16];
    size_t got;
    while ((got = std::fread(part, 1, sizeof part, file)) > 0) bytes.insert(bytes.end(), part, part + got);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) return Problem{std::strerror(error)};
    return parsePcmWave(bytes, wave);
}

Problem parsePcmWave(const std::vector<unsigned char>& bytes, PcmWave& wave)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return Problem{"not a WAV file"};
    bool haveFormat = false, haveData = false;
    size_t at = 12;
    while (at + 8 <= bytes.size() && !haveData) {
        const size_t size = little32(&bytes[at + 4]);
        const size_t content = at + 8;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && content + 16 <= bytes.size()) {
            if (little16(&bytes[content]) != 1) return Problem{"not integer PCM"};
            wave.channels = little16(&bytes[content + 2]);
            wave.sampleRate = int(little32(&bytes[content + 4]));
            wave.bits = little16(&bytes[content + 14]);
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (!haveFormat) return Problem{"its data comes before its format"};
            if (size > bytes.size() - content) return Problem{"cut short"};
            wave.data.assign(bytes.begin() + long(content), bytes.begin() + long(content + size));
            haveData = true;
        }
        at = content + size + (size & 1);
    }
    if (!haveData) return Problem{"no sound data in it"};
    if (wave.bits != 16 && wave.bits != 32) return Problem{std::to_string(wave.bits) + "-bit samples, not 16 or 32"};
    if (wave.channels < 1) return Problem{"no channels"};
    return {};
}
