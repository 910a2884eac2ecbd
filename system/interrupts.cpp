#include "interrupts.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "monotonic_clock.h"

namespace {

// Read by handlers that may run on any thread (the GL driver has its own).
sigset_t ignoredAtStart;   // written once, by startProgram, before any handler is installed
std::atomic<bool> started{false};
std::atomic<int> mode{int(InterruptMode::END_AT_ONCE)};
std::atomic<int> receivedSignal{0};
std::atomic<long long> firstSignalAt{0};   // nanoseconds of the monotonic clock
std::atomic<int> holds{0};
std::atomic<int> pendingSignal{0};
std::atomic<bool> ending{false};
std::atomic<const char*> noticeOut{nullptr};
std::atomic<const char*> noticeErr{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "used from signal handlers");

constexpr long long SAME_REQUEST_NS = 1000000000;

// The end hooks, by stage; a slot is free while null.
constexpr int HOOKS_PER_STAGE = 4;
std::atomic<EndHook> hooks[END_STAGES][HOOKS_PER_STAGE];
static_assert(std::atomic<EndHook>::is_always_lock_free, "read from signal handlers");

// Async-signal-safe: runs the hooks of `stage`; whether one removed anything.
bool runHooks(EndStage stage)
{
    bool removed = false;
    for (auto& slot : hooks[int(stage)])
        if (const EndHook hook = slot.load()) removed = hook() || removed;
    return removed;
}

// Crash signals: the terminal is put back, then the crash takes its course.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeText(int fd, const char* text)
{
    if (!text) return;
    size_t length = 0;
    while (text[length]) ++length;
    writeAllBytes(fd, text, length);
}

// Async-signal-safe.
void endAtOnce(int sig)
{
    if (ending.exchange(true)) return;   // already under way on another thread
    runHooks(EndStage::STOP_WORK);
    if (runHooks(EndStage::REMOVE_UNFINISHED)) {
        writeText(STDOUT_FILENO, noticeOut.load());
        writeText(STDERR_FILENO, noticeErr.load());
    }
    runHooks(EndStage::RESTORE_CONSOLE);
    endBySignal(sig);
}

extern "C" void onStopSignal(int sig)
{
    const int savedErrno = errno;
    const long long now = monotonicNs();
    int none = 0;
    const bool first = receivedSignal.compare_exchange_strong(none, sig);
    if (first) firstSignalAt.store(now);
    if (mode.load() == int(InterruptMode::END_AFTER_STEP)) {
        if (first) return;
        // A time of 0: the first one's handler, on another thread, has not
        // stored it yet, so this one came with it.
        const long long firstAt = firstSignalAt.load();
        if (firstAt == 0 || now - firstAt < SAME_REQUEST_NS) return;
    }
    if (holds.load() > 0) {
        pendingSignal.store(sig);
        // The hold may have been released meanwhile, too late to see this.
        if (holds.load() > 0 || pendingSignal.exchange(0) == 0) {
            errno = savedErrno;
            return;
        }
    }
    endAtOnce(sig);
    errno = savedErrno;
}

extern "C" void onCrash(int sig)
{
    runHooks(EndStage::RESTORE_CONSOLE);
    signal(sig, SIG_DFL);
    raise(sig);
}

void keepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);   // cannot happen: the lowest free number is fd
    }
}

}  // namespace

void startProgram()
{
    keepStandardDescriptors();
    sigemptyset(&ignoredAtStart);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) sigaddset(&ignoredAtStart, sig);
    }
    started.store(true);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &action, nullptr);

    // One at a time on a thread; pipe writes and waits carry on, since a
    // request to stop after the step is checked by the program between steps.
    action.sa_handler = onStopSignal;
    for (int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : STOP_SIGNALS)
        if (!sigismember(&ignoredAtStart, sig)) sigaction(sig, &action, nullptr);

    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : CRASH_SIGNALS)
        if (!sigismember(&ignoredAtStart, sig)) sigaction(sig, &action, nullptr);
}

bool wasIgnoredAtStart(int sig)
{
    return started.load() && sigismember(&ignoredAtStart, sig) == 1;
}

void addEndHook(EndStage stage, EndHook hook)
{
    for (auto& slot : hooks[int(stage)])
        if (slot.load() == hook) return;
    for (auto& slot : hooks[int(stage)]) {
        EndHook free = nullptr;
        if (slot.compare_exchange_strong(free, hook) || free == hook) return;
    }
}

void setInterruptMode(InterruptMode newMode)
{
    mode.store(int(newMode));
}

int interruptSignal()
{
    return receivedSignal.load();
}

void holdSuddenEnd()
{
    holds.fetch_add(1);
}

void releaseSuddenEnd()
{
    if (holds.fetch_sub(1) != 1) return;
    if (const int sig = pendingSignal.exchange(0)) endAtOnce(sig);
}

void setSuddenEndNotice(const char* out, const char* err)
{
    noticeOut.store(out);
    noticeErr.store(err);
}

void ignoreBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void endBySignal(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    if (sig == SIGQUIT) {
        const struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);   // not reached: the signal, handled by default, ends the program
}

int endProgram(int status)
{
    if (status < 0) endBySignal(-status);
    return status;
}
