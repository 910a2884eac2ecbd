// Watching a child that this program waits on (a render worker, the
// encoder) for progress: bytes it moved, or CPU time that it, or a process
// it started in its process group, used. A child rendering a big frame uses
// CPU time and writes nothing for a while; one that is stopped, or waits for
// something that never comes, uses none. A child that makes no progress for
// the stall limit has stalled. After a request to stop (interruptSignal) a
// few seconds without progress are enough, counted from the later of the
// request and its last progress, so that an interrupt never waits on a
// stalled child.
//
// A wait is cut into slices of a second; between two, the watch looks at the
// child's CPU time (in /proc), so a wait that is met at once costs nothing
// more.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "children.h"
#include "problem.h"

// The environment variable that sets the stall limit, in seconds.
constexpr const char* STALL_SETTING = "MIRASYNTH_STALL_SECONDS";
constexpr int DEFAULT_STALL_SECONDS = 900;   // a 7680x4320 frame of the costliest part takes minutes
constexpr int MAX_STALL_SECONDS = 86400;
constexpr int STALL_AFTER_REQUEST_SECONDS = 3;

// Reads STALL_SETTING into the limit every watch of this program uses: the
// default when it is not set, else a whole number from 1 to
// MAX_STALL_SECONDS. The Problem names another value.
Problem readStallSetting();

struct StallWatch {
    pid_t pid = -1;              // the child, with its process group
    long long cpuTicks = -1;     // the group's CPU time at the last look; -1: not looked at yet
    long long progressNs = 0;    // the monotonic time of its last progress
    long long requestNs = 0;     // when the watch first saw a request to stop; 0: not yet
    int stalledSeconds = 0;      // once stalled: the limit it went past
    bool afterRequest = false;   // once stalled: that limit was the one after a request to stop
};

// Starts watching `pid`: its progress counts from now.
void watchChild(StallWatch& watch, pid_t pid);

// Bytes moved: progress now.
void sawProgress(StallWatch& watch);

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT; its end or an
// error counts as ready). Returns false once the watched child has stalled.
bool awaitReady(StallWatch& watch, int fd, short events);

// Reads up to `size` bytes of `fd` into `into` as they come, each read
// progress, until they are all there, the input ends or fails, or the
// child stalls. Says how many came, and whether it stalled.
struct WatchedRead {
    size_t bytes = 0;
    bool stalled = false;
};
WatchedRead readWatched(StallWatch& watch, int fd, void* into, size_t size);

// For a stalled watch: "<name> made no progress for 900 s: ended", or
// "... for 3 s after the request to stop: ended".
std::string stalledText(const StallWatch& watch, const std::string& name);

// finishChild for a child whose end is awaited (the encoder finishing its
// file): one that makes no progress meanwhile is ended (killChild), and
// `stalled` says so, with `watch` stalled.
struct WatchedEnd {
    Problem problem;   // finishChild's
    bool stalled = false;
};
WatchedEnd finishWatchedChild(Child& child, StallWatch& watch);
