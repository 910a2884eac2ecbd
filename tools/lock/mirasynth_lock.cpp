// mirasynth-lock FILE COMMAND [ARG...]: runs COMMAND while holding the lock
// on FILE, so that one run at a time uses a folder, whichever host it runs on.
// mirasynth-lock --holder FILE: the process of this host that holds it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "file_locks.h"
#include "interrupts.h"
#include "lock_file.h"
#include "program_start.h"

namespace {

bool holder = false;

const ProgramOption OPTIONS[] = {
    {"--holder", nullptr, nullptr, &holder,
     "  --holder     run nothing: print the process id of the program of this host\n"
     "               that holds the lock on FILE (nothing when it is free, or held\n"
     "               on another host), so that a script run again under the lock\n"
     "               can tell that its parent holds it\n"},
};

const ProgramUsage USAGE = {
    .name = "mirasynth-lock",
    .about =
    "usage: mirasynth-lock FILE COMMAND [ARG...]\n"
    "       mirasynth-lock --holder FILE\n"
    "Runs COMMAND with its arguments while holding the lock on FILE, so that no\n"
    "other mirasynth-lock of FILE runs meanwhile, on this host or on any other\n"
    "that shares FILE's folder (NFS carries the lock). COMMAND is looked up on\n"
    "PATH and run without a shell, in a process group of its own, with this\n"
    "program's standard input, output and error. FILE is made if missing and is\n"
    "kept; while the lock is held, it says which process on which host holds\n"
    "it. When FILE is in use, says so (\"mirasynth: FILE is in use by process P\n"
    "on host H\") and runs nothing. The lock goes when COMMAND ends, or when\n"
    "this program dies, however it dies (COMMAND then dies with it). The\n"
    "arguments after FILE are COMMAND's, even those beginning with \"-\".\n",
    .options = OPTIONS,
    .tail =
    "Exit status: COMMAND's; 1 when FILE is in use or cannot be locked (with\n"
    "--holder: cannot be read), 127 when COMMAND cannot be run (said on standard\n"
    "error), 2 wrong arguments. When COMMAND is ended by a signal, or this\n"
    "program is interrupted (which ends COMMAND at once), it ends by that signal\n"
    "(a shell shows 128+N).\n",
    .operandsEndOptions = true,
};

// As shells say that a command could not be run.
constexpr int EXIT_NOT_RUN = 127;

// Prints the process id of the holder of the lock on `path` where it is a
// process of this host: the lock is held, and the line its holder wrote
// into the file ("PID HOST", lock_file.h) names this host. A lock's record
// names no process (it belongs to an open file, file_locks.h), so the line
// is what says who holds it.
int showHolder(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return EXIT_DONE;
    if (fd < 0) return reportProblem({"cannot read " + path + ": " + std::strerror(errno)});
    const LockState state = testLockFile(fd);
    char text[HOST_NAME_MAX + 32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    if (state == LockState::FAILED) return reportProblem({"cannot read " + path + "'s lock: " + std::strerror(errno)});
    char host[HOST_NAME_MAX + 1] = {};
    if (state != LockState::HELD || got <= 0 || gethostname(host, sizeof host - 1) != 0) return EXIT_DONE;
    const std::string line(text, size_t(got));
    const size_t space = line.find(' ');
    if (space == 0 || space == std::string::npos || line.find_first_not_of("0123456789") != space ||
        line.compare(space + 1, std::string::npos, std::string(host) + "\n") != 0)
        return EXIT_DONE;
    std::printf("%s\n", line.substr(0, space).c_str());
    return EXIT_DONE;
}

// Runs the command while holding the lock on `path`. Returns the status to
// exit with, or interruptedBy the signal that ended the command.
int runLocked(const std::string& path, const std::vector<std::string>& command)
{
    LockFile lock;
    if (Problem problem = takeLockFile(lock, path)) return reportProblem(problem);
    Child child;
    child.args = command;
    child.searchPath = true;
    child.in.kind = StreamKind::INHERIT;
    if (Problem problem = startChild(child)) {
        releaseLockFile(lock);
        return reportProblem({"cannot run " + command[0] + ": " + problem.what}, EXIT_NOT_RUN);
    }
    // How the command ended is passed on, not said; only a failed wait is.
    const Problem ended = finishChild(child);
    releaseLockFile(lock);
    if (child.status < 0) return reportProblem(ended);
    if (WIFSIGNALED(child.status)) {
        // A core file is the command's own: one of this program's would only
        // mislead.
        const struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        return interruptedBy(WTERMSIG(child.status));
    }
    return WIFEXITED(child.status) ? WEXITSTATUS(child.status) : EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    if (holder) {
        if (operands.size() != 1) return refuseArguments(USAGE, "give the lock FILE alone with --holder");
        return showHolder(operands[0]);
    }
    if (operands.size() < 2) return refuseArguments(USAGE, "give the lock FILE and the COMMAND to run");
    if (*operands[0] == '\0') return refuseArguments(USAGE, "the lock file's name is empty");
    return endProgram(runLocked(operands[0], {operands.begin() + 1, operands.end()}));
}
