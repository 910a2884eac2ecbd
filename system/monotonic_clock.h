// The one clock of the programs' waits and limits (the stall watch, the
// interval between two interrupts): the monotonic clock, which no change of
// the time of day moves.
#pragma once

#include <ctime>

constexpr long long NS_PER_SECOND = 1000000000LL;

// Async-signal-safe. Now, in nanoseconds since some fixed point.
inline long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NS_PER_SECOND + now.tv_nsec;
}
