#include "children.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "interrupts.h"

extern char** environ;

namespace {

// The children an interrupt may have to end at once. A slot is free when its
// pid is 0. A signal handler may run on any thread, so every slot is read and
// written atomically.
constexpr int MAX_TRACKED_CHILDREN = 72;
std::atomic<pid_t> tracked[MAX_TRACKED_CHILDREN];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

void trackChild(pid_t pid)
{
    for (auto& slot : tracked) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void untrackChild(pid_t pid)
{
    for (auto& slot : tracked) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// The program's path: as given, or the first executable file of that name
// in a folder of PATH. Returns 0 or ENOENT / EACCES as an exec would.
int resolveProgram(const ChildStart& start, std::string& path)
{
    if (!start.searchPath || std::strchr(start.program, '/')) {
        path = start.program;
        return 0;
    }
    const char* searchList = std::getenv("PATH");
    std::string list = searchList ? searchList : "/usr/local/bin:/usr/bin:/bin";
    // The child may start in another folder: a relative entry is taken from here.
    char* here = getcwd(nullptr, 0);
    const std::string current = here ? here : ".";
    std::free(here);
    int error = ENOENT;
    size_t from = 0;
    for (;;) {
        const size_t colon = list.find(':', from);
        std::string folder = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (folder.empty()) folder.push_back('.');   // an empty entry is the current folder
        if (folder[0] != '/') folder = current + "/" + folder;
        const std::string candidate = folder + "/" + start.program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) {
                path = std::move(candidate);
                return 0;
            }
            error = EACCES;
        }
        if (colon == std::string::npos) return error;
        from = colon + 1;
    }
}

// Makes `from` the child's descriptor `to`, open across the exec. dup2 of a
// descriptor onto itself leaves its close-on-exec flag, so that is cleared.
bool placeDescriptor(int from, int to)
{
    if (from == to) return fcntl(to, F_SETFD, 0) == 0;
    return dup2(from, to) == to;
}

// Descriptors at or above this number are out of the way of the ones the
// child is given (0, 1, 2, then 3, 4, ... for passFds).
constexpr int PARKED_FDS = 100;
constexpr int MAX_PASSED_FDS = 8;

// In the child, between fork and exec: only async-signal-safe calls. Signals
// arrive blocked (see startChild) and are unblocked only once their handling
// is what the child is to start with.
[[noreturn]] void becomeChild(const ChildStart& start, const char* path, pid_t parent, int errorFd)
{
    int error = 0;
    // Ends this child when its parent dies; if it already has, end now.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);

    // Until setpgid the child was in its parent's process group, where a
    // signal from the terminal meant for the parent may have reached it;
    // ignoring a signal drops it if it is pending.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {   // fails harmlessly for KILL, STOP and the C library's own
        action.sa_handler = SIG_IGN;
        sigaction(sig, &action, nullptr);
        action.sa_handler = sig == SIGTTOU || wasIgnoredAtStart(sig) ? SIG_IGN : SIG_DFL;
        sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Out of the way first: the report pipe and the descriptors to pass, any
    // of which may have a number that another is to take.
    const int parkedError = fcntl(errorFd, F_DUPFD_CLOEXEC, PARKED_FDS);
    if (parkedError >= 0) errorFd = parkedError;
    int parked[MAX_PASSED_FDS];
    const int passed = start.passFdCount < MAX_PASSED_FDS ? start.passFdCount : MAX_PASSED_FDS;
    if (start.passFdCount > MAX_PASSED_FDS) error = EMFILE;
    for (int i = 0; error == 0 && i < passed; ++i)
        if ((parked[i] = fcntl(start.passFds[i], F_DUPFD_CLOEXEC, PARKED_FDS)) < 0) error = errno;
    if (error == 0 && start.workFolderFd >= 0 && fchdir(start.workFolderFd) != 0) error = errno;

    // The parent keeps 0, 1 and 2 open (startProgram), so the descriptors
    // given here are above 2 unless they are those themselves.
    int input = start.stdinFd;
    if (input < 0) input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (error == 0 && (input < 0 || !placeDescriptor(input, STDIN_FILENO))) error = errno;
    if (error == 0 && start.stdoutFd >= 0 && !placeDescriptor(start.stdoutFd, STDOUT_FILENO)) error = errno;
    if (error == 0 && start.stderrFd >= 0 && !placeDescriptor(start.stderrFd, STDERR_FILENO)) error = errno;
    for (int i = 0; error == 0 && i < passed; ++i)
        if (!placeDescriptor(parked[i], 3 + i)) error = errno;
    if (error == 0) {
        execve(path, start.argv, start.envp ? start.envp : environ);
        error = errno;
    }
    ssize_t ignored = write(errorFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

int startChild(const ChildStart& start, pid_t& pid)
{
    std::string path;
    if (int error = resolveProgram(start, path)) return error;

    // The child reports a failed exec through this pipe; a successful exec
    // closes it, and the parent reads nothing.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    // No handler of this program may run in the child before its exec, nor
    // in this process before the child is tracked.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) becomeChild(start, path.c_str(), parent, report[1]);
    const int forkError = errno;
    if (child > 0) {
        trackChild(child);
        setpgid(child, child);   // the child does it too; whichever comes first
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return forkError;
    }

    int childError = 0;
    ssize_t got;
    while ((got = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof childError)) {
        waitForChild(child);
        return childError != 0 ? childError : ECHILD;
    }
    pid = child;
    return 0;
}

int waitForChild(pid_t pid)
{
    // Waited for without reaping it: until it is reaped, its id stays its
    // own, and an interrupt that ends the tracked children signals nothing
    // else.
    siginfo_t info;
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            untrackChild(pid);
            errno = error;
            return -1;
        }
    }
    untrackChild(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

std::string describeStartError(const ChildStart& start, int error)
{
    if (error == ENOENT && start.searchPath) return "not found on PATH";
    return std::strerror(error);
}

std::string describeChildExit(const std::string& name, int status)
{
    if (status < 0) return "cannot wait for " + name + ": " + std::strerror(errno);
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return "";
        if (WEXITSTATUS(status) == 127) return name + " could not be run (exit status 127)";
        return name + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    return name + " ended abnormally";
}

void killChild(pid_t pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);   // in case it has not made its group yet
}

void endChildrenAtOnce()
{
    for (auto& slot : tracked) {
        const pid_t pid = slot.load();
        if (pid > 0) killChild(pid);
    }
    // Once a child is gone it writes nothing more into the program's files.
    for (auto& slot : tracked) {
        const pid_t pid = slot.exchange(0);
        if (pid <= 0) continue;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

int trackedChildren(pid_t* pids, int room)
{
    int count = 0;
    for (auto& slot : tracked) {
        const pid_t pid = slot.load();
        if (pid <= 0) continue;
        if (count < room) pids[count] = pid;
        ++count;
    }
    return count;
}
