#include "terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>

#include "interrupts.h"

namespace {

constexpr unsigned char ESCAPE = 0x1B;

// How long after an Escape byte the rest of a key's sequence may come: a
// terminal sends an arrow key, a function key or Alt with a key as Escape
// followed by more bytes at once; the Escape key alone sends nothing more.
constexpr int SEQUENCE_MS = 30;

int inputFd = -1;
bool inputEnded = true;            // nothing more to read: end of input, or no keyboard
bool isTerminal = false;
bool haveSavedMode = false;
// Read by a signal handler: the mode to put back, and whether this program
// changed the terminal. savedMode is complete before terminalChanged is set.
struct termios savedMode;
std::atomic<bool> terminalChanged{false};

// Async-signal-safe. A terminal that is not this program's controlling
// terminal has no foreground for it: it never stops the program.
bool inForeground(int fd)
{
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

// Terminal calls from a program that is moved to the background between its
// check and the call would stop it: with SIGTTIN and SIGTTOU blocked, a read
// then fails with EIO instead.
struct TerminalSignalsBlocked {
    sigset_t previous;
    TerminalSignalsBlocked()
    {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGTTIN);
        sigaddset(&both, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &both, &previous);
    }
    ~TerminalSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

bool isKeyboardMode(const struct termios& mode)
{
    return (mode.c_lflag & (ICANON | ECHO)) == 0 && mode.c_cc[VMIN] == 1 && mode.c_cc[VTIME] == 0;
}

// In the foreground: switches to the keyboard mode, unless the terminal is
// in it already (a shell puts a job's mode back when the job returns to the
// foreground, or its own when it takes the terminal).
void takeKeyboardMode()
{
    struct termios current;
    if (tcgetattr(inputFd, &current) != 0 || isKeyboardMode(current)) return;
    if (!haveSavedMode) {
        savedMode = current;
        haveSavedMode = true;
    }
    struct termios keyboard = savedMode;
    keyboard.c_lflag &= ~tcflag_t(ICANON | ECHO);
    keyboard.c_cc[VMIN] = 1;
    keyboard.c_cc[VTIME] = 0;
    if (tcsetattr(inputFd, TCSANOW, &keyboard) == 0) terminalChanged.store(true);
}

// The end hook: the terminal put back as the program ends at once or crashes.
bool restoreTerminalHook()
{
    restoreTerminalAtOnce();
    return false;
}

}  // namespace

void beginKeyboard(int fd)
{
    addEndHook(EndStage::RESTORE_CONSOLE, restoreTerminalHook);
    inputFd = fd;
    inputEnded = false;
    isTerminal = isatty(fd);
    haveSavedMode = false;
    terminalChanged.store(false);
    if (!isTerminal) return;
    TerminalSignalsBlocked blocked;
    if (inForeground(fd)) takeKeyboardMode();
}

bool escapePressed()
{
    if (inputEnded) return false;
    TerminalSignalsBlocked blocked;
    if (isTerminal) {
        if (!inForeground(inputFd)) return false;
        takeKeyboardMode();
    }
    bool escape = false;
    // Bounded, so that an endless source of bytes cannot hold up the work.
    for (int reads = 0; reads < 64; ++reads) {
        // After an Escape byte, a moment for the rest of its sequence.
        struct pollfd waiting = {inputFd, POLLIN, 0};
        const int ready = poll(&waiting, 1, escape ? SEQUENCE_MS : 0);
        if (ready <= 0) break;   // nothing waiting, or interrupted: look again next time
        if (waiting.revents & POLLNVAL) {
            inputEnded = true;
            break;
        }
        unsigned char bytes[256];
        const ssize_t count = read(inputFd, bytes, sizeof bytes);
        if (count == 0) {
            inputEnded = true;
            break;
        }
        if (count < 0) {
            // EIO: moved to the background meanwhile; look again next time.
            if (errno != EINTR && errno != EAGAIN && errno != EIO) inputEnded = true;
            break;
        }
        // Only an Escape byte that nothing follows is the Escape key.
        escape = bytes[count - 1] == ESCAPE;
    }
    return escape;
}

void endKeyboard()
{
    {
        TerminalSignalsBlocked blocked;
        restoreTerminalAtOnce();
    }
    terminalChanged.store(false);
    inputEnded = true;
}

void restoreTerminalAtOnce()
{
    if (terminalChanged.load() && inForeground(inputFd)) tcsetattr(inputFd, TCSANOW, &savedMode);
}
