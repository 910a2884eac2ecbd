#include "capture_keys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <iterator>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "sudden_end.h"

namespace {

constexpr unsigned char ESCAPE = 0x1B;

int inputFd = -1;
bool inputEnded = true;            // nothing more to read: end of input, or not ours to read
bool terminalChanged = false;
struct termios savedTerminal;      // read by the signal handler, written before it is installed
// Set by a handler that may run on any thread (the GL driver has its own).
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
// When the first interrupt arrived, in nanoseconds of the monotonic clock.
std::atomic<long long> firstSignalAt{0};
static_assert(std::atomic<long long>::is_always_lock_free, "used from a signal handler");
// While held, a second interrupt waits (in pendingSignal) instead of ending
// the process at once.
std::atomic<bool> suddenEndHeld{false};
std::atomic<int> pendingSignal{0};

// Interrupts this close together are one request: timeout(1) signals the
// program and then its whole process group, and a key pressed twice in a
// hurry means the same as once.
constexpr long long SAME_REQUEST_NS = 1000000000;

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

long long monotonicNs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void writeText(int fd, const char* text)
{
    size_t length = 0;
    while (text[length]) ++length;
    ssize_t ignored = write(fd, text, length);
    (void)ignored;
}

// Async-signal-safe: ends the encoder and the render workers, removes the
// unfinished video and its folder, puts the terminal back and ends the
// process with the signal.
void endNow(int sig)
{
    writeText(STDOUT_FILENO, "\n");
    writeText(STDERR_FILENO, "mirasynth: interrupted again: stopped at once, the video is not kept\n");
    endAtOnce();
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void onInterrupt(int sig)
{
    const long long now = monotonicNs();
    int none = 0;
    if (receivedSignal.compare_exchange_strong(none, sig)) {
        firstSignalAt.store(now);
        return;
    }
    // A time of 0: the first one's handler, on another thread, has not stored
    // it yet, so this one came with it.
    const long long first = firstSignalAt.load();
    if (first == 0 || now - first < SAME_REQUEST_NS) return;
    // Asked again, later: stop waiting for the frame and the encoder.
    if (suddenEndHeld.load()) {
        pendingSignal.store(sig);
        // The hold may have been released meanwhile, too late to see this.
        if (suddenEndHeld.load() || pendingSignal.exchange(0) == 0) return;
    }
    endNow(sig);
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
    firstSignalAt.store(0);
    receivedSignal.store(0);
    pendingSignal.store(0);
    suddenEndHeld.store(false);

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
    for (int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);   // one at a time on a thread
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

void holdSuddenEnd()
{
    suddenEndHeld.store(true);
}

void releaseSuddenEnd()
{
    suddenEndHeld.store(false);
    if (const int sig = pendingSignal.exchange(0)) {
        endNow(sig);
        _exit(128 + sig);   // not reached: the signal, now unhandled, ended the process
    }
}

void endKeyPolling()
{
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &previousStop[i], nullptr);
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) sigaction(FATAL_SIGNALS[i], &previousFatal[i], nullptr);
    restoreTerminal();
    terminalChanged = false;
    inputEnded = true;
}
