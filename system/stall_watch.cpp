#include "stall_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "interrupts.h"
#include "monotonic_clock.h"
#include "program_options.h"

namespace {

constexpr int SLICE_MS = 1000;

int stallSeconds = DEFAULT_STALL_SECONDS;

// The CPU time, in clock ticks, of every process in the process group
// `group`, with that of the children they waited for: a sum that changes
// whenever one of them runs (or ends). -1 where /proc cannot be read.
long long groupCpuTicks(pid_t group)
{
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    long long total = 0;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[1024];
        const ssize_t length = read(fd, text, sizeof text - 1);
        close(fd);
        if (length <= 0) continue;
        text[length] = '\0';
        // The name in parentheses may hold anything; the fields after it
        // are counted from 3 (the state): 5 the process group, 14 to 17 the
        // user and system time, its own and its waited-for children's.
        const char* at = std::strrchr(text, ')');
        if (!at) continue;
        ++at;
        long long processGroup = -1, ticks = 0;
        for (int field = 3; field <= 17 && *at; ++field) {
            while (*at == ' ') ++at;
            const long long value = field == 3 ? 0 : std::strtoll(at, nullptr, 10);
            if (field == 5) processGroup = value;
            if (field >= 14) ticks += value;
            while (*at && *at != ' ') ++at;
        }
        if (processGroup == group) total += ticks;
    }
    closedir(proc);
    return total;
}

// Looks at the child's CPU time; whether it has stalled.
bool hasStalled(StallWatch& watch)
{
    const long long now = monotonicNs();
    const long long ticks = groupCpuTicks(watch.pid);
    if (ticks != watch.cpuTicks) {
        watch.cpuTicks = ticks;
        watch.progressNs = now;
    }
    if (interruptSignal() != 0 && watch.requestNs == 0) watch.requestNs = now;
    if (now - watch.progressNs >= stallSeconds * NS_PER_SECOND) {
        watch.stalledSeconds = stallSeconds;
        watch.afterRequest = false;
        return true;
    }
    const long long since = watch.progressNs > watch.requestNs ? watch.progressNs : watch.requestNs;
    if (watch.requestNs != 0 && now - since >= STALL_AFTER_REQUEST_SECONDS * NS_PER_SECOND) {
        watch.stalledSeconds = STALL_AFTER_REQUEST_SECONDS;
        watch.afterRequest = true;
        return true;
    }
    return false;
}

}  // namespace

Problem readStallSetting()
{
    return readNumberSetting(STALL_SETTING, 1, MAX_STALL_SECONDS, stallSeconds);
}

void watchChild(StallWatch& watch, pid_t pid)
{
    watch = StallWatch{};
    watch.pid = pid;
    watch.progressNs = monotonicNs();
}

void sawProgress(StallWatch& watch)
{
    watch.progressNs = monotonicNs();
}

bool awaitReady(StallWatch& watch, int fd, short events)
{
    for (;;) {
        pollfd wanted = {fd, events, 0};
        const int ready = poll(&wanted, 1, SLICE_MS);
        // An error of poll itself is left to the caller's next call to meet.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        if (hasStalled(watch)) return false;
    }
}

WatchedRead readWatched(StallWatch& watch, int fd, void* into, size_t size)
{
    WatchedRead read;
    while (read.bytes < size) {
        if (!awaitReady(watch, fd, POLLIN)) {
            read.stalled = true;
            break;
        }
        const ssize_t n = ::read(fd, static_cast<char*>(into) + read.bytes, size - read.bytes);
        if (n > 0) {
            read.bytes += size_t(n);
            sawProgress(watch);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return read;
}

std::string stalledText(const StallWatch& watch, const std::string& name)
{
    return name + " made no progress for " + std::to_string(watch.stalledSeconds) + " s" +
           (watch.afterRequest ? " after the request to stop" : "") + ": ended";
}

WatchedEnd finishWatchedChild(Child& child, StallWatch& watch)
{
    WatchedEnd end;
    if (child.pid <= 0) return end;
    // Where pidfds are missing, the wait is a plain one.
    const int ended = int(syscall(SYS_pidfd_open, child.pid, 0));
    if (ended >= 0) {
        watchChild(watch, child.pid);
        if (!awaitReady(watch, ended, POLLIN)) {
            end.stalled = true;
            killChild(child.pid);
        }
        close(ended);
    }
    end.problem = finishChild(child);
    return end;
}
