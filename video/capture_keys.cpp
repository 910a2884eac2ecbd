#include "capture_keys.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>

namespace {

constexpr unsigned char ESCAPE = 0x1B;

int inputFd = -1;
bool inputEnded = true;            // nothing more to read: end of input, or not ours to read
bool terminalChanged = false;
struct termios savedTerminal;      // read by the signal handler, written before it is installed
volatile sig_atomic_t receivedSignal = 0;
struct sigaction previousInt, previousTerm;

void restoreTerminal()
{
    if (terminalChanged) tcsetattr(inputFd, TCSANOW, &savedTerminal);
}

extern "C" void onInterrupt(int sig)
{
    if (receivedSignal == 0) {
        receivedSignal = sig;
        return;
    }
    // Asked twice: stop waiting for the frame to finish.
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void beginKeyPolling(int fd)
{
    inputFd = fd;
    inputEnded = false;
    terminalChanged = false;
    receivedSignal = 0;

    if (isatty(fd)) {
        // Changing or reading the terminal of which this process is a
        // background job would stop the process (SIGTTOU, SIGTTIN).
        pid_t foreground = tcgetpgrp(fd);
        if (foreground != -1 && foreground != getpgrp()) {
            inputEnded = true;
        } else if (tcgetattr(fd, &savedTerminal) == 0) {
            struct termios raw = savedTerminal;
            raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminalChanged = tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;   // pipe writes and waits carry on; the flag is checked per frame
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

bool escapePressed()
{
    bool escape = false;
    // Bounded, so that an endless source of bytes cannot hold up the capture.
    for (int reads = 0; reads < 64 && !inputEnded; ++reads) {
        struct pollfd waiting = {inputFd, POLLIN, 0};
        int ready = poll(&waiting, 1, 0);
        if (ready <= 0) break;   // nothing waiting, or interrupted: look again next frame
        if (waiting.revents & POLLNVAL) {
            inputEnded = true;
            break;
        }
        unsigned char bytes[256];
        ssize_t count = read(inputFd, bytes, sizeof bytes);
        if (count == 0) {
            inputEnded = true;
        } else if (count < 0) {
            if (errno != EINTR && errno != EAGAIN) inputEnded = true;
            break;
        } else {
            for (ssize_t i = 0; i < count; ++i) escape = escape || bytes[i] == ESCAPE;
        }
    }
    return escape;
}

int interruptSignal()
{
    return receivedSignal;
}

void endKeyPolling()
{
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    restoreTerminal();
    terminalChanged = false;
    inputEnded = true;
}
