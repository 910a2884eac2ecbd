// Children as every program starts and waits for them: a signal from the
// terminal meant for the program never ends a child that is just starting,
// and the table an interrupt ends children from holds every live child and
// no process id that is free again.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "children.h"
#include "interrupts.h"

namespace {

// Runs `body` in a child process of its own process group and returns its
// wait status.
template <typename Body>
int inOwnGroup(Body body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Starts /bin/true again and again for `seconds`; returns how many children
// were started and, in `ended`, how many were ended by SIGINT.
int startTrueRepeatedly(double seconds, int& ended)
{
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    ChildStart start;
    start.program = program;
    start.argv = argv;
    int started = 0;
    ended = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pid_t pid = -1;
        if (startChild(start, pid) != 0) return -1;
        const int status = waitForChild(pid);
        ++started;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ++ended;
    }
    return started;
}

// Ctrl-C goes to the terminal's foreground process group, where a child is
// until it has made its own group. Children started under a hail of SIGINT
// sent to the program's group (all within a second: one request to the
// program) must all exit by themselves.
TEST(Children, AnInterruptForTheProgramNeverEndsAChildThatIsStarting)
{
    const int status = inOwnGroup([] {
        startProgram();
        setInterruptMode(InterruptMode::END_AFTER_STEP);
        const pid_t group = getpgrp();
        const pid_t terminal = fork();
        if (terminal == 0) {
            signal(SIGINT, SIG_IGN);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
            while (std::chrono::steady_clock::now() < until) {
                kill(-group, SIGINT);
                usleep(20);
            }
            _exit(0);
        }
        int ended = 0;
        const int started = startTrueRepeatedly(0.75, ended);
        waitpid(terminal, nullptr, 0);
        std::fprintf(stderr, "%d children started, %d ended by SIGINT\n", started, ended);
        if (started < 20 || interruptSignal() != SIGINT) return 2;
        return ended == 0 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: children were ended; 2: the test did not run as meant";
}

// Checked from a signal handler that comes every few microseconds while
// children are started and waited for: every child of this process that is
// alive is tracked, and every tracked process id is a child of this process,
// alive or not yet reaped. A tracked id that was reaped may already be
// another process's, which an interrupt ending the children would kill.
std::atomic<int> untrackedLiveChildren{0};
std::atomic<int> trackedButReaped{0};
char childrenFile[64];

// Parses the process ids in `text`, separated by spaces.
int parsePids(const char* text, ssize_t length, pid_t* pids, int room)
{
    int count = 0;
    long value = -1;
    for (ssize_t i = 0; i <= length; ++i) {
        if (i < length && text[i] >= '0' && text[i] <= '9') {
            value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
        } else if (value >= 0) {
            if (count < room) pids[count++] = pid_t(value);
            value = -1;
        }
    }
    return count;
}

// Whether process `pid` is a zombie, from /proc/PID/stat (async-signal-safe).
bool isZombie(pid_t pid)
{
    char path[64] = "/proc/";
    int at = 6;
    char digits[16];
    int n = 0;
    for (pid_t p = pid; p > 0; p /= 10) digits[n++] = char('0' + p % 10);
    while (n > 0) path[at++] = digits[--n];
    for (const char* rest = "/stat"; *rest; ++rest) path[at++] = *rest;
    path[at] = '\0';
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return true;   // gone: not a live child
    char stat[512];
    const ssize_t got = read(fd, stat, sizeof stat);
    close(fd);
    for (ssize_t i = got - 1; i > 0; --i)
        if (stat[i] == ')') return i + 2 < got && stat[i + 2] == 'Z';
    return false;
}

extern "C" void checkTracking(int)
{
    const int savedErrno = errno;
    char text[4096];
    const int fd = open(childrenFile, O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text);
    if (fd >= 0) close(fd);
    if (got >= 0) {
        pid_t children[256], tracked[128];
        const int childCount = parsePids(text, got, children, 256);
        const int trackedCount = trackedChildren(tracked, 128);
        for (int t = 0; t < trackedCount && t < 128; ++t) {
            bool listed = false;
            for (int c = 0; c < childCount; ++c) listed = listed || children[c] == tracked[t];
            if (!listed) trackedButReaped.fetch_add(1);
        }
        for (int c = 0; c < childCount; ++c) {
            bool isTracked = false;
            for (int t = 0; t < trackedCount && t < 128; ++t) isTracked = isTracked || tracked[t] == children[c];
            if (!isTracked && !isZombie(children[c])) untrackedLiveChildren.fetch_add(1);
        }
    }
    errno = savedErrno;
}

TEST(Children, EveryLiveChildIsTrackedAndNoReapedOneIs)
{
    const int status = inOwnGroup([] {
        startProgram();
        std::snprintf(childrenFile, sizeof childrenFile, "/proc/self/task/%d/children", int(getpid()));
        struct sigaction check {};
        check.sa_handler = checkTracking;
        sigemptyset(&check.sa_mask);
        check.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &check, nullptr);
        const struct itimerval often = {{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &often, nullptr);
        int ended = 0;
        const int started = startTrueRepeatedly(1.0, ended);
        const struct itimerval stop = {};
        setitimer(ITIMER_REAL, &stop, nullptr);
        std::fprintf(stderr, "%d children started; live but untracked %d times, tracked but reaped %d times\n",
                     started, untrackedLiveChildren.load(), trackedButReaped.load());
        if (started < 20) return 2;
        return untrackedLiveChildren.load() + trackedButReaped.load() == 0 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the table was wrong; 2: the test did not run as meant";
}

// A launcher may start a program with SIGCHLD ignored; children are then
// reaped by the kernel and cannot be waited for, unless the program puts
// SIGCHLD back to its default first.
TEST(Children, AChildCanBeWaitedForThoughSigchldWasIgnoredAtTheStart)
{
    const int status = inOwnGroup([] {
        signal(SIGCHLD, SIG_IGN);
        startProgram();
        char program[] = "/bin/sh";
        char option[] = "-c";
        char script[] = "exit 7";
        char* argv[] = {program, option, script, nullptr};
        ChildStart start;
        start.program = program;
        start.argv = argv;
        pid_t pid = -1;
        if (startChild(start, pid) != 0) return 2;
        const int waited = waitForChild(pid);
        return waited >= 0 && WIFEXITED(waited) && WEXITSTATUS(waited) == 7 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
