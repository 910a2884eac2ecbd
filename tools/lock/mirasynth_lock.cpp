// mirasynth-lock FILE COMMAND [ARG...]: runs COMMAND while holding the lock
// on FILE, so that one run at a time uses a folder, whichever host it runs on.
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "children.h"
#include "interrupts.h"
#include "lock_file.h"
#include "program_start.h"

namespace {

const ProgramUsage USAGE = {
    .name = "mirasynth-lock",
    .about =
    "usage: mirasynth-lock FILE COMMAND [ARG...]\n"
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
    .options = {},
    .tail =
    "Exit status: COMMAND's; 1 when FILE is in use or cannot be locked, 127 when\n"
    "COMMAND cannot be run (said on standard error), 2 wrong arguments. When\n"
    "COMMAND is ended by a signal, or this program is interrupted (which ends\n"
    "COMMAND at once), it ends by that signal (a shell shows 128+N).\n",
    .operandsEndOptions = true,
};

// As shells say that a command could not be run.
constexpr int EXIT_NOT_RUN = 127;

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
    if (operands.size() < 2) return refuseArguments(USAGE, "give the lock FILE and the COMMAND to run");
    if (*operands[0] == '\0') return refuseArguments(USAGE, "the lock file's name is empty");
    return endProgram(runLocked(operands[0], {operands.begin() + 1, operands.end()}));
}
