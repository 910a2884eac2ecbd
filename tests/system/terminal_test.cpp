// Escape on standard input and the terminal mode.
#include <csignal>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "terminal.h"

namespace {

TEST(Keyboard, EscapeByteInPipedInput)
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
        {"x\x1b", false, true},       // the Escape key after another key
        {"\x1b", true, true},
        {"x\x1by", false, false},     // Alt with y
        {"\x1b[A", false, false},     // an arrow key
        {"\x1bOP", false, false},     // F1
        {"\x1b[15~", false, false},   // F5
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(0, pipe(ends));
        ASSERT_EQ(ssize_t(c.input.size()), write(ends[1], c.input.data(), c.input.size()));
        if (c.closeInput) close(ends[1]);
        beginKeyboard(ends[0]);
        EXPECT_EQ(c.escape, escapePressed()) << "input \"" << c.input << "\"";
        // Read once: the same bytes do not count again.
        EXPECT_FALSE(escapePressed()) << "input \"" << c.input << "\"";
        endKeyboard();
        close(ends[0]);
        if (!c.closeInput) close(ends[1]);
    }
}

TEST(Keyboard, EscapeAfterTheEndOfInputIsNotRead)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    ASSERT_EQ(1, write(ends[1], "a", 1));
    beginKeyboard(ends[0]);
    EXPECT_FALSE(escapePressed());
    ASSERT_EQ(1, write(ends[1], "\x1b", 1));
    EXPECT_TRUE(escapePressed());   // input still open: new bytes are read
    close(ends[1]);
    EXPECT_FALSE(escapePressed());
    endKeyboard();
    close(ends[0]);
}

bool canonicalWithEcho(int fd)
{
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return false;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

TEST(Keyboard, TerminalSwitchedForTheCaptureAndRestored)
{
    int master, terminal;
    ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
    ASSERT_TRUE(canonicalWithEcho(terminal));

    beginKeyboard(terminal);
    struct termios mode;
    ASSERT_EQ(0, tcgetattr(terminal, &mode));
    EXPECT_EQ(0u, mode.c_lflag & (ICANON | ECHO));
    EXPECT_NE(0u, mode.c_lflag & ISIG);   // Ctrl-C still interrupts

    EXPECT_FALSE(escapePressed());
    ASSERT_EQ(3, write(master, "\x1b[B", 3));   // the down arrow
    usleep(20000);
    EXPECT_FALSE(escapePressed());
    ASSERT_EQ(1, write(master, "\x1b", 1));     // Escape, no line end
    usleep(20000);
    EXPECT_TRUE(escapePressed());

    endKeyboard();
    EXPECT_TRUE(canonicalWithEcho(terminal));
    close(terminal);
    close(master);
}

}  // namespace
