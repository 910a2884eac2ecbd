// Escape on standard input, the terminal mode and the interrupt signals.
#include <csignal>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "capture_keys.h"

namespace {

TEST(CaptureKeys, EscapeByteInPipedInput)
{
    struct Case {
        std::string input;
        bool closeInput;
        bool escape;
    };
    const Case cases[] = {
        {"", false, false},            // nothing typed yet
        {"", true, false},             // end of input is not Escape
        {"q\n", true, false},
        {"x\x1by", false, true},
        {"\x1b", true, true},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(0, pipe(ends));
        ASSERT_EQ(ssize_t(c.input.size()), write(ends[1], c.input.data(), c.input.size()));
        if (c.closeInput) close(ends[1]);
        beginKeyPolling(ends[0]);
        EXPECT_EQ(c.escape, escapePressed()) << "input \"" << c.input << "\"";
        // Read once: the same bytes do not count again.
        EXPECT_FALSE(escapePressed()) << "input \"" << c.input << "\"";
        endKeyPolling();
        close(ends[0]);
        if (!c.closeInput) close(ends[1]);
    }
}

TEST(CaptureKeys, EscapeAfterTheEndOfInputIsNotRead)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    ASSERT_EQ(1, write(ends[1], "a", 1));
    beginKeyPolling(ends[0]);
    EXPECT_FALSE(escapePressed());
    ASSERT_EQ(1, write(ends[1], "\x1b", 1));
    EXPECT_TRUE(escapePressed());   // input still open: new bytes are read
    close(ends[1]);
    EXPECT_FALSE(escapePressed());
    endKeyPolling();
    close(ends[0]);
}

bool canonicalWithEcho(int fd)
{
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return false;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

TEST(CaptureKeys, TerminalSwitchedForTheCaptureAndRestored)
{
    int master, terminal;
    ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
    ASSERT_TRUE(canonicalWithEcho(terminal));

    beginKeyPolling(terminal);
    struct termios mode;
    ASSERT_EQ(0, tcgetattr(terminal, &mode));
    EXPECT_EQ(0u, mode.c_lflag & (ICANON | ECHO));
    EXPECT_NE(0u, mode.c_lflag & ISIG);   // Ctrl-C still interrupts

    EXPECT_FALSE(escapePressed());
    ASSERT_EQ(1, write(master, "\x1b", 1));   // a key press, no line end
    usleep(20000);
    EXPECT_TRUE(escapePressed());

    endKeyPolling();
    EXPECT_TRUE(canonicalWithEcho(terminal));
    close(terminal);
    close(master);
}

// Signals that come together (timeout(1) sends one to the program and one to
// its process group) are one request; one that comes later ends the process.
TEST(CaptureKeys, InterruptsTogetherSetTheFlagALaterOneEndsTheProcessAndRestoresTheTerminal)
{
    int master, terminal;
    ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
    pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        beginKeyPolling(terminal);
        raise(SIGINT);
        raise(SIGINT);
        if (interruptSignal() != SIGINT) _exit(3);
        if (canonicalWithEcho(terminal)) _exit(4);   // still in capture mode after the first request
        usleep(1100000);
        raise(SIGINT);
        _exit(5);                                     // not reached
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(SIGINT, WTERMSIG(status));
    EXPECT_TRUE(canonicalWithEcho(terminal));
    close(terminal);
    close(master);
}

TEST(CaptureKeys, HandlersRemovedAfterTheCapture)
{
    struct sigaction before;
    ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &before));
    beginKeyPolling(STDIN_FILENO);
    raise(SIGTERM);
    EXPECT_EQ(SIGTERM, interruptSignal());
    endKeyPolling();
    struct sigaction after;
    ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &after));
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

}  // namespace
