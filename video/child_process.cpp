/*
 * Starts a program in its own process group, waits for it and puts its exit into words. startChild
 * finds the path before forking, since the search allocates memory, which the forked child must
 * not do. The child then sets itself up in becomeChild and sends back an errno if a step fails. A
 * started child is later passed to waitForChild, and describeChildExit should follow directly,
 * because a status of -1 makes it read errno.
 */
#include "child_process.h"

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
    // A path taken as given is not checked here; if it is wrong, execve fails and the child
    // reports it.
    if (!start.searchPath || std::strchr(start.program, '/')) {
        path = start.program;
        return 0;
    }
    const char* searchList = std::getenv("PATH");
    std::string list = searchList ? searchList : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    size_t from = 0;
    for (;;) {
        const size_t colon = list.find(':', from);
        std::string folder = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty entry means the current folder, as in "/usr/bin::/bin" or a list ending in a
        // colon.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + start.program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                return 0;
            }
            // The search goes on, since a later folder may hold an executable one; EACCES is
            // returned only if none does.
            error = EACCES;
        }
        if (colon == std::string::npos) return error;
        from = colon + 1;
    }
}

// In the child, between fork and exec: only async-signal-safe calls.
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
    // Exec keeps ignored signals ignored and the signal mask as it is, so both are reset for the
    // new program.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);   // fails harmlessly for KILL, STOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int input = start.stdinFd;
    if (input < 0) input = open("/dev/null", O_RDONLY);
    // Each step runs only while error is 0, so the first failure is the one reported.
    if (error == 0 && (input < 0 || dup2(input, STDIN_FILENO) < 0)) error = errno;
    if (error == 0 && start.stdoutFd >= 0 && dup2(start.stdoutFd, STDOUT_FILENO) < 0) error = errno;
    if (error == 0 && start.stderrFd >= 0 && dup2(start.stderrFd, STDERR_FILENO) < 0) error = errno;
    if (error == 0 && start.workFolder && chdir(start.workFolder) != 0) error = errno;
    if (error == 0) {
        execve(path, start.argv, start.envp ? start.envp : environ);
        error = errno;
    }
    ssize_t ignored = write(errorFd, &error, sizeof error);
    (void)ignored;
    // Unlike exit, this does not flush stdio buffers copied from the parent, which would print
    // their text twice.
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
    // Taken before the fork, so the child can notice a parent that died before prctl took effect.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) becomeChild(start, path.c_str(), parent, report[1]);

    // With this end left open, the read below would never see end of file after a successful exec.
    close(report[1]);
    trackChild(child);
    int childError = 0;
    ssize_t got;
    while ((got = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof childError)) {
        // Reaps the failed child so no zombie stays; the caller's pid is left unset.
        waitForChild(child);
        return childError != 0 ? childError : ECHILD;
    }
    pid = child;
    return 0;
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // untrackChild may change errno, which describeChildExit needs for its message.
            const int error = errno;
            untrackChild(pid);
            errno = error;
            return -1;
        }
    }
    untrackChild(pid);
    return status;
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
