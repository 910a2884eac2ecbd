#include "children.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sudden_end.h"

extern char** environ;

namespace {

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
        if (folder.empty()) folder = ".";
        if (folder[0] != '/') folder = current + "/" + folder;
        const std::string candidate = folder + "/" + start.program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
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

// In the child, between fork and exec: only async-signal-safe calls. Signals
// arrive blocked (see startChild) and are unblocked only once their handling
// is the default.
[[noreturn]] void becomeChild(const ChildStart& start, const char* path, pid_t parent, int errorFd)
{
    int error = 0;
    // Ends this child when the capture process dies; if it already has, end now.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);   // fails harmlessly for KILL, STOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // The parent keeps 0, 1 and 2 open (keepStandardDescriptors), so the
    // descriptors given here are above 2 unless they are those themselves.
    int input = start.stdinFd;
    if (input < 0) input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (error == 0 && (input < 0 || !placeDescriptor(input, STDIN_FILENO))) error = errno;
    if (error == 0 && start.stdoutFd >= 0 && !placeDescriptor(start.stdoutFd, STDOUT_FILENO)) error = errno;
    if (error == 0 && start.stderrFd >= 0 && !placeDescriptor(start.stderrFd, STDERR_FILENO)) error = errno;
    if (error == 0 && start.workFolder && chdir(start.workFolder) != 0) error = errno;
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
    // No handler of this program may run in the child before its exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) becomeChild(start, path.c_str(), parent, report[1]);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return forkError;
    }

    close(report[1]);
    trackChild(child);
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

void keepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);   // cannot happen: the lowest free number is fd
    }
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            const int error = errno;
            untrackChild(pid);
            errno = error;
            return -1;
        }
    }
    untrackChild(pid);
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
