#include "capture_keys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <iterator>
#include <termios.h>

namespace {

constexpr unsigned char ESCAPE = 0x1B;

int inputFd = -1;
bool inputEnded = true;            // nothing more to read: end of input, or not ours to read
bool terminalChanged = false;
struct termios savedTerminal;      // read by the signal handler, written before it is installed
// Set by a handler that may run on any thread (the GL driver has its own).
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

// Signals that end the capture after the frame being drawn, as an interrupt.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals that end the process at once: the terminal is put back first.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousStop[std::size(STOP_SIGNALS)];
struct sigaction previousFatal[std::size(FATAL_SIGNALS)];

void restoreTerminal()
{
    if (terminalChanged) tcsetattr(inputFd, TCSANOW, &savedTerminal);
}

extern "C" void onInterrupt(int sig)
{
    int none = 0;
    if (receivedSignal.compare_exchange_strong(none, sig)) return;
    // Asked twice: stop waiting for the frame to finish.
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void onFatal(int sig)
{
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
    receivedSignal.store(0);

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
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &action, &previousStop[i]);
    action.sa_handler = onFatal;
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) sigaction(FATAL_SIGNALS[i], &action, &previousFatal[i]);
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
    return receivedSignal.load();
}

void endKeyPolling()
{
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &previousStop[i], nullptr);
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) sigaction(FATAL_SIGNALS[i], &previousFatal[i], nullptr);
    restoreTerminal();
    terminalChanged = false;
    inputEnded = true;
}
