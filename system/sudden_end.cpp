#include "sudden_end.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A slot is free when its pid is 0. The signal handler may run on any
// thread, so every slot is read and written atomically.
std::atomic<pid_t> children[SUDDEN_END_CHILDREN];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

struct TemporaryPath {
    std::atomic<bool> used{false};
    bool folder = false;
    char path[PATH_MAX] = {};
};
TemporaryPath paths[SUDDEN_END_PATHS];

}  // namespace

void trackChild(pid_t pid)
{
    for (auto& slot : children) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void untrackChild(pid_t pid)
{
    for (auto& slot : children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

void trackTemporaryPath(const char* path, bool folder)
{
    if (std::strlen(path) >= PATH_MAX) return;
    for (TemporaryPath& slot : paths) {
        if (slot.used.load()) continue;
        std::strcpy(slot.path, path);
        slot.folder = folder;
        slot.used.store(true);   // after the path is complete: the handler reads it only then
        return;
    }
}

void untrackTemporaryPath(const char* path)
{
    for (TemporaryPath& slot : paths)
        if (slot.used.load() && std::strcmp(slot.path, path) == 0) slot.used.store(false);
}

void killChild(pid_t pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);   // in case it has not made its group yet
}

void endAtOnce()
{
    for (auto& slot : children) {
        const pid_t pid = slot.load();
        if (pid > 0) killChild(pid);
    }
    // Once a child is gone it writes nothing more into the files below.
    for (auto& slot : children) {
        const pid_t pid = slot.exchange(0);
        if (pid <= 0) continue;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (bool folders : {false, true})
        for (TemporaryPath& slot : paths)
            if (slot.used.load() && slot.folder == folders) {
                if (folders) rmdir(slot.path);
                else unlink(slot.path);
                slot.used.store(false);
            }
}
