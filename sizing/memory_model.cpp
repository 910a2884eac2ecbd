#include "memory_model.h"

#include <algorithm>

#include "encoder_pipe.h"
#include "frame_pipes.h"

namespace {

constexpr double MiB = 1 << 20;

// What a kind of process held at its peak at each size measured, in MiB:
// a fixed part, and for an encoder a part for each of its threads. Between
// two sizes the figures go along the line through them, by the pixels;
// below the smallest and above the largest, along the nearest such line.
struct Measured {
    double pixels;
    double fixed;
    double perThread;
};

// bench/capture/memory_bench, 2027-01-04 (docs/performance.md, "Memory"):
// frames 3720-3839 (3720-3809 at 7680x4320) with 2 render workers. An
// encoder's fixed part and part a thread are the line through its peaks
// with 3 and with 22 threads (3 to 8 at 7680x4320), which holds its peaks
// at 6 and 11 threads within 2 % and lies above them with 1 thread. The
// render processes held up to 5 % more on the first act's frames
// (3000-3059), which these figures are.
constexpr Measured RENDER_PROCESS[] = {
    {640 * 360, 106, 0},   {960 * 540, 113, 0},   {1280 * 720, 123, 0}, {1920 * 1080, 152, 0},
    {2560 * 1440, 186, 0}, {3840 * 2160, 308, 0}, {7680 * 4320, 848, 0},
};
// A program that holds a renderer it does not draw with: the capture, a
// segment or capture_bench beside its render workers.
constexpr Measured HOST_PROCESS[] = {
    {640 * 360, 77, 0},   {960 * 540, 77, 0},    {1280 * 720, 81, 0}, {1920 * 1080, 89, 0},
    {2560 * 1440, 98, 0}, {3840 * 2160, 131, 0}, {7680 * 4320, 297, 0},
};
constexpr Measured ENCODER[] = {
    {640 * 360, 160.5, 7.84},  {960 * 540, 323, 16.3},   {1280 * 720, 468, 28.4},  {1920 * 1080, 915, 50.7},
    {2560 * 1440, 1360, 79.1}, {3840 * 2160, 2990, 163}, {7680 * 4320, 11200, 400},
};
// The web stream's encoder was not measured at 7680x4320: its figures
// there are those at 3840x2160 grown as the capture's encoder's grow.
constexpr Measured WEB_ENCODER[] = {
    {640 * 360, 124, 4.63},   {960 * 540, 196.6, 8.47},  {1280 * 720, 321, 18.9}, {1920 * 1080, 590, 30.6},
    {2560 * 1440, 872, 45.8}, {3840 * 2160, 1862, 92.8}, {7680 * 4320, 6970, 228},
};

template <size_t N>
double at(const Measured (&table)[N], const FrameSize& size, int threads)
{
    const double pixels = double(size.width) * size.height;
    size_t upper = 1;
    while (upper + 1 < N && table[upper].pixels < pixels) ++upper;
    const Measured& a = table[upper - 1];
    const Measured& b = table[upper];
    const double along = (pixels - a.pixels) / (b.pixels - a.pixels);
    const double fixed = a.fixed + along * (b.fixed - a.fixed);
    const double perThread = a.perThread + along * (b.perThread - a.perThread);
    // Below the smallest size measured, no less than a tenth of it.
    return std::max(fixed, table[0].fixed / 10) + std::max(1, threads) * std::max(perThread, 0.0);
}

uint64_t bytes(double mib)
{
    return uint64_t(mib * MiB);
}

}  // namespace

uint64_t renderProcessBytes(const FrameSize& size)
{
    // The figures were measured before a worker held the ring it sends its
    // frames' tails from (frame_pipes.h): 5 MiB twice at 1080p.
    return bytes(at(RENDER_PROCESS, size, 0)) + frameRingBytes(size.bytes(), FRAME_BYTES_ON_THE_WAY);
}

uint64_t hostProcessBytes(const FrameSize& size)
{
    return bytes(at(HOST_PROCESS, size, 0));
}

uint64_t encoderBytes(const FrameSize& size, VideoStream stream, int threads)
{
    return bytes(stream == VideoStream::WEB ? at(WEB_ENCODER, size, threads) : at(ENCODER, size, threads));
}

uint64_t runBytes(const FrameSize& size, int workers, int streams, int threads, uint64_t otherBytes)
{
    // One worker: the program draws the frames itself.
    uint64_t total = otherBytes + (workers > 1 ? hostProcessBytes(size) + uint64_t(workers) * renderProcessBytes(size)
                                               : renderProcessBytes(size));
    total += encoderBytes(size, VideoStream::CAPTURE, threads);
    if (streams > 1) total += encoderBytes(size, VideoStream::WEB, threads);
    return total;
}

uint64_t memoryMargin(uint64_t runBytes)
{
    return runBytes / 10 + (uint64_t(256) << 20);
}
