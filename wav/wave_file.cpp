#include "wave_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

WaveFile createWaveFile(int32_t sampleRate, int16_t channels, int16_t bitsPerSample)
{
    WaveFile wave{};
    WaveHeader& h = wave.header;
    std::memcpy(h.riffTag, "RIFF", 4);
    h.riffSize = 36;
    std::memcpy(h.waveTag, "WAVE", 4);
    std::memcpy(h.fmtTag, "fmt ", 4);
    h.fmtSize = 16;
    h.formatTag = 1;
    h.channels = channels;
    h.sampleRate = sampleRate;
    // 32-bit signed products, integer division toward zero.
    h.byteRate = int32_t(channels) * int32_t(bitsPerSample) * sampleRate / 8;
    h.blockAlign = uint16_t(int32_t(channels) * int32_t(bitsPerSample) / 8);
    h.bitsPerSample = bitsPerSample;
    std::memcpy(h.dataTag, "data", 4);
    h.dataSize = 0;
    return wave;
}

// Allocates the buffer and fixes the sizes in the record and the header.
static bool reserveBytes(WaveFile& wave, int64_t dataSize, int64_t sampleCount)
{
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(dataSize > 0 ? dataSize : 1)));
    if (!buffer) return false;
    wave.samples = buffer;
    wave.writePos = 0;
    wave.bufferBytes = dataSize;
    wave.sampleCount = sampleCount;
    wave.header.dataSize = uint32_t(dataSize);
    wave.header.riffSize = uint32_t(dataSize + 36);
    return true;
}

bool reserveWaveData(WaveFile& wave, float seconds)
{
    int64_t dataSize = int64_t(double(wave.header.byteRate) * double(seconds));
    int64_t perSecond = int64_t(wave.header.sampleRate) * int64_t(wave.header.channels);
    return reserveBytes(wave, dataSize, int64_t(double(perSecond) * double(seconds)));
}

bool reserveWaveFrames(WaveFile& wave, int64_t frames)
{
    return reserveBytes(wave, frames * wave.header.blockAlign, frames * wave.header.channels);
}

// Truncates toward zero to a 64-bit integer. Values no 64-bit integer can hold
// (including not-a-number) give 0 instead of undefined behaviour.
static int64_t truncateSample(double product)
{
    if (!(product > -9.2e18 && product < 9.2e18)) return 0;
    return int64_t(product);
}

static void storeLittleEndian(uint8_t* dest, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) dest[i] = uint8_t(value >> (8 * i));
}

void appendWaveFrame(WaveFile& wave, const float* frame)
{
    const int bits = wave.header.bitsPerSample;
    for (int ch = 0; ch < wave.header.channels; ++ch) {
        const double s = frame[ch];
        int64_t value;
        int bytes;
        switch (bits) {
        case 8:  value = truncateSample((s + 1.0) * 127.0);  bytes = 1; break;
        case 16: value = truncateSample(s * 32767.0);        bytes = 2; break;
        case 32: value = truncateSample(s * 2147483647.0);   bytes = 4; break;
        default: return;
        }
        storeLittleEndian(wave.samples + wave.writePos, uint64_t(value), bytes);
        wave.writePos += bytes;
    }
}

bool hostIsBigEndian()
{
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

void reverseBytes(int64_t count, void* field)
{
    uint8_t local[36];
    uint8_t* bytes = static_cast<uint8_t*>(field);
    std::memcpy(local, bytes, size_t(count));
    for (int64_t i = 0; i < count; ++i) bytes[i] = local[count - 1 - i];
}

void convertFieldByteOrder(int64_t count, void* field)
{
    if (hostIsBigEndian()) reverseBytes(count, field);
}

// The nine numeric header fields, in the order they are converted.
static void convertHeaderByteOrder(WaveHeader& h)
{
    convertFieldByteOrder(4, &h.riffSize);
    convertFieldByteOrder(4, &h.fmtSize);
    convertFieldByteOrder(2, &h.formatTag);
    convertFieldByteOrder(2, &h.channels);
    convertFieldByteOrder(4, &h.sampleRate);
    convertFieldByteOrder(4, &h.byteRate);
    convertFieldByteOrder(2, &h.blockAlign);
    convertFieldByteOrder(2, &h.bitsPerSample);
    convertFieldByteOrder(4, &h.dataSize);
}

static bool failSave(const char* path, const std::string& tempPath, FILE* file, int err)
{
    if (file) std::fclose(file);
    if (!tempPath.empty()) unlink(tempPath.c_str());
    std::fprintf(stderr, "mirasynth: cannot write %s: %s\n", path, std::strerror(err));
    return false;
}

static std::string temporaryPathFor(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) return std::string("./.") + path + ".XXXXXX";
    const std::string dir(path, size_t(slash - path) + 1);   // with its slash
    return dir + "." + (slash + 1) + ".XXXXXX";
}

static bool writeFile(const WaveFile& wave, const char* path)
{
    std::string tempPath = temporaryPathFor(path);
    int fd = mkstemp(tempPath.data());
    if (fd < 0) return failSave(path, "", nullptr, errno);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int err = errno;
        close(fd);
        return failSave(path, tempPath, nullptr, err);
    }
    errno = 0;
    if (std::fwrite(&wave.header, sizeof(WaveHeader), 1, file) != 1)
        return failSave(path, tempPath, file, errno ? errno : EIO);
    if (wave.bufferBytes > 0 &&
        std::fwrite(wave.samples, size_t(wave.bufferBytes), 1, file) != 1)
        return failSave(path, tempPath, file, errno ? errno : EIO);
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        return failSave(path, tempPath, file, errno ? errno : EIO);
    // mkstemp creates the file for its owner only; give it the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0666 & ~mask);
    FILE* closing = file;
    if (std::fclose(closing) != 0) return failSave(path, tempPath, nullptr, errno ? errno : EIO);
    if (std::rename(tempPath.c_str(), path) != 0) return failSave(path, tempPath, nullptr, errno);
    return true;
}

namespace {

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<int> heldInterrupt{0};

extern "C" void holdInterrupt(int sig)
{
    heldInterrupt.store(sig);
}

}  // namespace

bool saveWaveFileQuietly(WaveFile& wave, const char* path)
{
    // An interrupt during the save (a second or less) takes effect once the
    // file is in place, so that no temporary file is left behind. Signals
    // that already have a handler, or are ignored, are left as they are.
    struct sigaction hold {}, previous[std::size(INTERRUPTS)];
    hold.sa_handler = holdInterrupt;
    sigemptyset(&hold.sa_mask);
    hold.sa_flags = SA_RESTART;
    bool taken[std::size(INTERRUPTS)] = {};
    heldInterrupt.store(0);
    for (size_t i = 0; i < std::size(INTERRUPTS); ++i) {
        sigaction(INTERRUPTS[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_DFL) taken[i] = sigaction(INTERRUPTS[i], &hold, nullptr) == 0;
    }

    convertHeaderByteOrder(wave.header);
    bool ok = writeFile(wave, path);
    convertHeaderByteOrder(wave.header);

    for (size_t i = 0; i < std::size(INTERRUPTS); ++i)
        if (taken[i]) sigaction(INTERRUPTS[i], &previous[i], nullptr);
    if (int sig = heldInterrupt.load()) raise(sig);
    return ok;
}

bool saveWaveFile(WaveFile& wave, const char* path)
{
    if (!saveWaveFileQuietly(wave, path)) return false;
    std::printf(".");
    return true;
}

void releaseWaveData(WaveFile& wave)
{
    std::free(wave.samples);
}
