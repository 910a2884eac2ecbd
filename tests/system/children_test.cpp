// Children as every program starts and waits for them: a signal from the
// terminal meant for the program never ends a child that is just starting,
// the table an interrupt ends children from holds every live child and no
// process id that is free again, and what a child is given reaches it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "children.h"
#include "descriptor_io.h"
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
    Child child;
    child.args = {"/bin/true"};
    int started = 0;
    ended = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (startChild(child)) return -1;
        (void)finishChild(child);
        const int status = child.status;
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

// No child is started untracked: past the most children an interrupt can
// end (72), a start is refused with a Problem that says so, and works again
// once one has finished.
TEST(Children, ChildrenPastTheTrackedOnesAreRefusedNotDropped)
{
    std::vector<Child> children;
    Problem refused;
    for (int k = 0; k < 100 && !refused; ++k) {
        Child child;
        child.args = {"/bin/sleep", "30"};
        child.out.kind = StreamKind::NUL;
        child.err.kind = StreamKind::NUL;
        refused = startChild(child);
        if (!refused) children.push_back(child);
    }
    EXPECT_EQ(72u, children.size());
    EXPECT_EQ("too many children at once (72), which an interrupt could not all end", refused.what);
    pid_t tracked[128];
    EXPECT_EQ(72, trackedChildren(tracked, 128));
    killChild(children.back().pid);
    (void)finishChild(children.back());
    children.pop_back();
    Child again;
    again.args = {"/bin/true"};
    EXPECT_FALSE(startChild(again));
    EXPECT_FALSE(finishChild(again));
    for (Child& child : children) {
        killChild(child.pid);
        (void)finishChild(child);
    }
    EXPECT_EQ(0, trackedChildren(tracked, 128));
}

// A launcher may start a program with SIGCHLD ignored; children are then
// reaped by the kernel and cannot be waited for, unless the program puts
// SIGCHLD back to its default first.
TEST(Children, AChildCanBeWaitedForThoughSigchldWasIgnoredAtTheStart)
{
    const int status = inOwnGroup([] {
        signal(SIGCHLD, SIG_IGN);
        startProgram();
        Child child;
        child.args = {"/bin/sh", "-c", "exit 7"};
        child.name = "the shell";
        if (startChild(child)) return 2;
        const Problem problem = finishChild(child);
        return WIFEXITED(child.status) && WEXITSTATUS(child.status) == 7 &&
                       problem.what == "the shell exited with status 7"
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Counts this process's open descriptors.
int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
    return count;
}

// What a child is given reaches it: a pipe to its standard input and one from
// its standard output, standard error on /dev/null, an environment entry
// that replaces this process's of the same name, a descriptor passed as 3.
TEST(Children, StreamsEnvironmentAndPassedDescriptorsReachTheChild)
{
    setenv("GREETING", "old", 1);
    const int passed = memfd_create("passed", MFD_CLOEXEC);
    ASSERT_GE(passed, 0);
    ASSERT_EQ(6, write(passed, "passed", 6));
    lseek(passed, 0, SEEK_SET);
    const int before = openDescriptors();

    Child child;
    child.args = {"/bin/sh", "-c", "read line; echo \"$line $GREETING $(env | grep -c ^GREETING=)\"; "
                                   "echo noise >&2; cat <&3"};
    child.in.kind = StreamKind::PIPE;
    child.out.kind = StreamKind::PIPE;
    child.err.kind = StreamKind::NUL;
    child.env = {"GREETING=hi"};
    child.passFds = {passed};
    ASSERT_FALSE(startChild(child));
    ASSERT_FALSE(writeAll(child.in.fd, "hello\n", 6));
    close(child.in.fd);
    std::string said;
    EXPECT_FALSE(readAll(child.out.fd, said));
    close(child.out.fd);
    EXPECT_FALSE(finishChild(child));
    EXPECT_EQ("hello hi 1\npassed", said);
    close(passed);
    EXPECT_EQ(before - 1, openDescriptors());
    unsetenv("GREETING");
}

// A program that cannot be started is said in the caller's words, and the
// pipes made for it are closed again.
TEST(Children, AProgramThatCannotStartSaysWhyAndLeavesNoPipe)
{
    struct Case {
        std::string program;
        bool searchPath;
        std::string why;
    };
    for (const Case& c : {Case{"no-such-program-anywhere", true, "not found on PATH"},
                          Case{"/nonexistent/program", false, "No such file or directory"},
                          Case{"/dev/null", false, "Permission denied"}}) {
        const int before = openDescriptors();
        Child child;
        child.args = {c.program};
        child.searchPath = c.searchPath;
        child.in.kind = StreamKind::PIPE;
        child.out.kind = StreamKind::PIPE;
        EXPECT_EQ(c.why, startChild(child).what) << c.program;
        EXPECT_EQ(-1, child.pid);
        EXPECT_EQ(before, openDescriptors()) << c.program;
        EXPECT_EQ(0, trackedChildren(nullptr, 0));
    }
}

}  // namespace
