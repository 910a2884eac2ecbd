#include "synth_state.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>


SynthState synthState;
int32_t noiseSeed = 1;
std::array<uint16_t, DELAY_TIMES_COUNT> DelayTimes = SONG_DELAY_TIMES;

// Zeroes a large zero-initialised static range: whole pages are handed back
// to the system, which maps fresh zero pages on the next touch; the partial
// pages at both ends are cleared by hand.
static void zeroRange(void* start, std::size_t size)
{
    uintptr_t begin = uintptr_t(start);
    uintptr_t end = begin + size;
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t first = (begin + page - 1) & ~(page - 1);
    uintptr_t last = end & ~(page - 1);
    if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(start, 0, size);
        return;
    }
    std::memset(start, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

ChainRun songChainRun(const Song& song)
{
    return {song.commandStream, {song.paramStream, synthState.paramScratch}, &synthState.stack,
            &synthState.pool, DelayTimes.data(), synthState.voices, &noiseSeed};
}

void resetSynthState()
{
    zeroRange(&synthState, sizeof synthState);
    noiseSeed = 1;
    DelayTimes = SONG_DELAY_TIMES;
}
