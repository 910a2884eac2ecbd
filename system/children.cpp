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

#include "descriptor_io.h"
#include "interrupts.h"

extern char** environ;

namespace {

// The children an interrupt may have to end at once. A slot is free when its
// pid is 0. A signal handler may run on any thread, so every slot is read and
// written atomically.
constexpr int MAX_TRACKED_CHILDREN = 72;
std::atomic<pid_t> tracked[MAX_TRACKED_CHILDREN];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// A slot taken before the fork (held by -1, which no child is), so that
// every child started is tracked; nullptr when all are taken.
std::atomic<pid_t>* reserveTracking()
{
    for (auto& slot : tracked) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, -1)) return &slot;
    }
    return nullptr;
}

void untrackChild(pid_t pid)
{
    for (auto& slot : tracked) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// The end hook: ends every tracked child and reaps it, so that once the
// program goes on to remove its unfinished files, no child writes into them
// any more.
bool endChildrenAtOnce()
{
    for (auto& slot : tracked) {
        const pid_t pid = slot.load();
        if (pid > 0) killChild(pid);
    }
    for (auto& slot : tracked) {
        // A slot held for a child being started stays: its starter has it.
        pid_t pid = slot.load();
        if (pid <= 0 || !slot.compare_exchange_strong(pid, 0)) continue;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return false;
}

// The program's path: as given, or the first executable file of that name
// in a folder of PATH. Returns 0 or ENOENT / EACCES as an exec would.
int resolveProgram(const Child& child, std::string& path)
{
    const std::string& program = child.args[0];
    if (!child.searchPath || program.find('/') != std::string::npos) {
        path = program;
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
        const std::string candidate = folder + "/" + program;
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

// The child's environment: this process's, with the entries of `env` in
// place of those of the same names.
std::vector<std::string> childEnvironment(const std::vector<std::string>& env)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const size_t nameLength = equals ? size_t(equals - *entry) : std::strlen(*entry);
        bool replaced = false;
        for (const std::string& set : env)
            replaced = replaced || (set.size() > nameLength && set.compare(0, nameLength, *entry, nameLength) == 0 &&
                                    set[nameLength] == '=');
        if (!replaced) entries.push_back(*entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    return entries;
}

// A NULL-terminated array of the strings' texts, for exec.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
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

// What the child's standard streams are made from, worked out before the
// fork: a descriptor for each (-1: this process's own), /dev/null opened
// where it is asked for.
struct StreamEnds {
    int childFd[3] = {-1, -1, -1};     // what becomes 0, 1, 2 in the child
    int parentFd[3] = {-1, -1, -1};    // this program's ends of the pipes
    int nullFd[3] = {-1, -1, -1};      // /dev/null, opened here
};

void closeAll(int (&fds)[3])
{
    for (int& fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// Opens what each stream needs. Returns 0 or the errno of what failed.
int openStreams(const Child& child, StreamEnds& ends)
{
    const ChildStream* streams[3] = {&child.in, &child.out, &child.err};
    for (int k = 0; k < 3; ++k) {
        switch (streams[k]->kind) {
        case StreamKind::INHERIT:
            break;
        case StreamKind::NUL:
            ends.nullFd[k] = open("/dev/null", (k == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (ends.nullFd[k] < 0) return errno;
            ends.childFd[k] = ends.nullFd[k];
            break;
        case StreamKind::DESCRIPTOR:
            ends.childFd[k] = streams[k]->fd;
            break;
        case StreamKind::PIPE: {
            int pipeEnds[2];
            if (pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;
            // The child reads its standard input and writes the others.
            ends.childFd[k] = k == 0 ? pipeEnds[0] : pipeEnds[1];
            ends.parentFd[k] = k == 0 ? pipeEnds[1] : pipeEnds[0];
            ends.nullFd[k] = ends.childFd[k];   // closed here once the child has it
            break;
        }
        }
    }
    return 0;
}

// What the child is started with, all made before the fork: between fork and
// exec the child may only make async-signal-safe calls.
struct Exec {
    std::string path;
    char* const* argv;
    char* const* envp;
    StreamEnds* ends;
    int workFolderFd;
    const int* passFds;
    int passFdCount;
};

// In the child, between fork and exec: only async-signal-safe calls. Signals
// arrive blocked (see startChild) and are unblocked only once their handling
// is what the child is to start with.
[[noreturn]] void becomeChild(const Exec& exec, pid_t parent, int errorFd)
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

    // Out of the way first: the report pipe, the standard streams' sources
    // and the descriptors to pass, any of which may have a number that
    // another is to take.
    const int parkedError = fcntl(errorFd, F_DUPFD_CLOEXEC, PARKED_FDS);
    if (parkedError >= 0) errorFd = parkedError;
    int streams[3];
    for (int k = 0; k < 3; ++k) {
        streams[k] = exec.ends->childFd[k];
        if (error == 0 && streams[k] >= 0 && (streams[k] = fcntl(streams[k], F_DUPFD_CLOEXEC, PARKED_FDS)) < 0)
            error = errno;
    }
    int parked[MAX_PASSED_FDS];
    const int passed = exec.passFdCount < MAX_PASSED_FDS ? exec.passFdCount : MAX_PASSED_FDS;
    if (exec.passFdCount > MAX_PASSED_FDS) error = EMFILE;
    for (int i = 0; error == 0 && i < passed; ++i)
        if ((parked[i] = fcntl(exec.passFds[i], F_DUPFD_CLOEXEC, PARKED_FDS)) < 0) error = errno;
    if (error == 0 && exec.workFolderFd >= 0 && fchdir(exec.workFolderFd) != 0) error = errno;

    for (int k = 0; error == 0 && k < 3; ++k)
        if (streams[k] >= 0 && !placeDescriptor(streams[k], k)) error = errno;
    for (int i = 0; error == 0 && i < passed; ++i)
        if (!placeDescriptor(parked[i], 3 + i)) error = errno;
    if (error == 0) {
        execve(exec.path.c_str(), exec.argv, exec.envp);
        error = errno;
    }
    writeAllBytes(errorFd, &error, sizeof error);
    _exit(127);
}

// Waits for `pid` to end without reaping it, stops tracking it, then reaps
// it. Returns its wait status, or -1 with errno set.
int waitForChild(pid_t pid)
{
    // Until it is reaped, its id stays its own, and an interrupt that ends
    // the tracked children signals nothing else.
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

// What a wait status says, for a message: "" for exit status 0.
std::string describeExit(const std::string& name, int status)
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

}  // namespace

std::string programFolder()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "";
    const std::string self(path.data(), size_t(length));
    return self.substr(0, self.rfind('/') + 1);
}

std::string programOnPath(const std::string& name)
{
    Child child;
    child.args = {name};
    child.searchPath = true;
    std::string path;
    return resolveProgram(child, path) == 0 ? path : "";
}

namespace {

// A child forked to run `exec`, tracked from before the fork.
struct Forked {
    pid_t pid = -1;
    int error = 0;          // the fork's, where it failed
    bool tracked = false;   // a slot was free to track it in
};

Forked forkTracked(const Exec& exec, int reportFd)
{
    // No handler of this program may run in the child before its exec, nor
    // in this process before the child is tracked.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    Forked forked;
    std::atomic<pid_t>* slot = reserveTracking();
    forked.tracked = slot != nullptr;
    const pid_t parent = getpid();
    if (slot) forked.pid = fork();
    if (forked.pid == 0) becomeChild(exec, parent, reportFd);
    forked.error = slot ? errno : EAGAIN;
    if (slot) slot->store(forked.pid > 0 ? forked.pid : 0);
    if (forked.pid > 0) setpgid(forked.pid, forked.pid);   // the child does it too; whichever comes first
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return forked;
}

}  // namespace

Problem startChild(Child& child)
{
    child.pid = -1;
    child.status = 0;
    if (child.args.empty()) return Problem{std::strerror(EINVAL)};
    addEndHook(EndStage::STOP_WORK, endChildrenAtOnce);
    ChildStream* streams[3] = {&child.in, &child.out, &child.err};
    Exec exec;
    if (int error = resolveProgram(child, exec.path))
        return Problem{error == ENOENT && child.searchPath ? "not found on PATH" : std::strerror(error)};
    std::vector<std::string> args = child.args;
    const std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!child.env.empty()) {
        environment = childEnvironment(child.env);
        envp = pointersTo(environment);
    }
    StreamEnds ends;
    exec.argv = argv.data();
    exec.envp = child.env.empty() ? environ : envp.data();
    exec.ends = &ends;
    exec.workFolderFd = child.workFolderFd;
    exec.passFds = child.passFds.data();
    exec.passFdCount = int(child.passFds.size());

    // The child reports a failed exec through this pipe; a successful exec
    // closes it, and the parent reads nothing.
    int report[2] = {-1, -1};
    int error = openStreams(child, ends);
    if (error == 0 && pipe2(report, O_CLOEXEC) != 0) error = errno;
    if (error != 0) {
        closeAll(ends.nullFd);
        closeAll(ends.parentFd);
        return Problem{std::strerror(error)};
    }
    const Forked forked = forkTracked(exec, report[1]);
    const pid_t pid = forked.pid;
    close(report[1]);
    closeAll(ends.nullFd);   // the child has its own copies now
    if (pid < 0) {
        close(report[0]);
        closeAll(ends.parentFd);
        if (!forked.tracked)
            return Problem{"too many children at once (" + std::to_string(MAX_TRACKED_CHILDREN) +
                           "), which an interrupt could not all end"};
        return Problem{std::strerror(forked.error)};
    }

    int childError = 0;
    const size_t got = readUpTo(report[0], &childError, sizeof childError);
    close(report[0]);
    if (got == sizeof childError) {
        waitForChild(pid);
        closeAll(ends.parentFd);
        return Problem{std::strerror(childError != 0 ? childError : ECHILD)};
    }
    child.pid = pid;
    for (int k = 0; k < 3; ++k)
        if (streams[k]->kind == StreamKind::PIPE) streams[k]->fd = ends.parentFd[k];
    return {};
}

Problem finishChild(Child& child)
{
    if (child.pid <= 0) return {};
    child.status = waitForChild(child.pid);
    child.pid = -1;
    return Problem{describeExit(child.name.empty() ? child.args[0] : child.name, child.status)};
}

Problem runChild(Child& child)
{
    if (Problem problem = startChild(child)) return problem;
    return finishChild(child);
}

void killChild(pid_t pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);   // in case it has not made its group yet
}

int trackedChildren(pid_t* pids, int room)
{
    int count = 0;
    for (auto& slot : tracked) {
        const pid_t pid = slot.load();
        if (pid <= 0) continue;
        if (count < room) pids[count++] = pid;
        else ++count;
    }
    return count;
}
