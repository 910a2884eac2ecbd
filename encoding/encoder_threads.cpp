#include "encoder_threads.h"

#include <algorithm>

int x264Threads(int cores, const FrameSize& size)
{
    // x264 counts the cores it may run on (its affinity), takes three
    // threads for every two, and caps them at two block rows a thread.
    const int byCores = std::max(1, cores) * 3 / 2;
    const int byRows = std::max(1, (size.height + 15) / 16 / 2);
    return std::clamp(std::min(byCores, byRows), 1, MAX_ENCODER_THREADS);
}
