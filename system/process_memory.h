// The memory processes hold, read from /proc: a process's peak resident
// size (VmHWM) and the processes below it, for watching what a run and its
// children hold at their peaks.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The peak resident size of process `pid` so far, in bytes; 0 when it is
// gone (or is a zombie, whose memory is given back).
uint64_t peakResidentBytes(pid_t pid);

// The processes below `pid`: its children, theirs, and so on.
std::vector<pid_t> processesBelow(pid_t pid);

// A process's command line, its words joined by blanks; "" when gone.
std::string commandLineOf(pid_t pid);

// The peaks seen of a tree of processes, each kept once it is seen: polled
// again and again, the last figure before a process ends is its peak but
// for what it took after that poll. A process whose peak is taken before
// its exec (its parent's, shared) is then its own: the kernel starts the
// count again at exec.
struct ProcessPeak {
    pid_t pid = 0;
    std::string command;   // its command line as last seen
    uint64_t peak = 0;
};

// Reads the peak of `top` and of every process below it into `peaks`,
// adding the processes not seen before.
void pollPeaks(pid_t top, std::vector<ProcessPeak>& peaks);
