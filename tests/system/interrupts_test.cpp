// Interrupts as every program takes them: the first request, those that come
// with it and one that comes later; ending at once with what it removes and
// says; work held from being cut off halfway.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "interrupts.h"
#include "temp_dir.h"
#include "temporary_files.h"
#include "terminal.h"

namespace {

bool canonicalWithEcho(int fd)
{
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return false;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Signals that come together (timeout(1) sends one to the program and one to
// its process group) are one request; one that comes later ends the program
// by that signal and puts the terminal back.
TEST(Interrupts, TogetherTheyAreOneRequestALaterOneEndsAtOnceAndRestoresTheTerminal)
{
    int master, terminal;
    ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
    const int status = inChild([&] {
        startProgram();
        setInterruptMode(InterruptMode::END_AFTER_STEP);
        beginKeyboard(terminal);
        raise(SIGINT);
        raise(SIGTERM);
        if (interruptSignal() != SIGINT) _exit(3);
        if (canonicalWithEcho(terminal)) _exit(4);   // still taken for the keyboard after the first request
        usleep(1100000);
        raise(SIGTERM);
        _exit(5);                                     // not reached
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
    EXPECT_TRUE(canonicalWithEcho(terminal));
    close(terminal);
    close(master);
}

// A program that has nothing to keep ends on the first request, removing its
// unfinished file and saying so; one without an unfinished file says nothing.
TEST(Interrupts, EndingAtOnceRemovesTheTemporariesAndSaysSoOnlyThen)
{
    for (const bool withTemporary : {true, false}) {
        TempDir dir;
        int said[2];
        ASSERT_EQ(0, pipe(said));
        const int status = inChild([&] {
            dup2(said[1], STDERR_FILENO);
            startProgram();
            setSuddenEndNotice(nullptr, "the movie is not kept\n");
            Temporary file;
            if (withTemporary && createTemporary(file, dir.path, "movie.mp4", TemporaryKind::FILE, "left")) _exit(3);
            raise(SIGHUP);
            _exit(4);
        });
        close(said[1]);
        char text[256] = {};
        const ssize_t got = read(said[0], text, sizeof text - 1);
        close(said[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
        EXPECT_EQ(SIGHUP, WTERMSIG(status));
        EXPECT_EQ(withTemporary ? "the movie is not kept\n" : "", std::string(text, got > 0 ? size_t(got) : 0));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    }
}

// Between hold and release a request waits; it takes effect at the release.
TEST(Interrupts, AHeldEndWaitsForTheRelease)
{
    const int status = inChild([] {
        startProgram();
        holdSuddenEnd();
        raise(SIGINT);
        if (interruptSignal() != SIGINT) _exit(3);
        holdSuddenEnd();      // holds nest
        releaseSuddenEnd();
        usleep(10000);
        releaseSuddenEnd();   // ends here
        _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
    EXPECT_EQ(SIGINT, WTERMSIG(status));
}

// SIGQUIT ends a program that has cleaned up, but leaves no core file: it is
// no crash.
TEST(Interrupts, EndingBySigquitLeavesNoCore)
{
    TempDir dir;
    const int status = inChild([&] {
        if (chdir(dir.path.c_str()) != 0) _exit(3);
        const struct rlimit any = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &any);   // a crash would leave a core file here
        startProgram();
        endProgram(interruptedBy(SIGQUIT));
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGQUIT, WTERMSIG(status));
    EXPECT_FALSE(WCOREDUMP(status));
}

}  // namespace
