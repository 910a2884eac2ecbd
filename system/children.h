// Child processes (the encoder, the render workers) that can never outlive
// the program that started them: the kernel ends each with SIGKILL when its
// parent dies, however it dies, and an interrupt that ends the program at
// once ends them first (endChildrenAtOnce).
#pragma once

#include <string>
#include <sys/types.h>

struct ChildStart {
    const char* program = nullptr;       // a path, or with searchPath a name looked up on PATH
    bool searchPath = false;
    char* const* argv = nullptr;         // NULL-terminated, argv[0] included
    char* const* envp = nullptr;         // NULL-terminated; nullptr: this process's environment
    int stdinFd = -1;                    // -1: /dev/null
    int stdoutFd = -1;                   // -1: this process's standard output
    int stderrFd = -1;                   // -1: this process's standard error
    int workFolderFd = -1;               // the child's current folder; -1: this process's
    // Descriptors the child gets as 3, 4, ... in this order, so that it can
    // be given files by descriptor ("/dev/fd/3") rather than by a name that
    // someone could swap.
    const int* passFds = nullptr;
    int passFdCount = 0;
};

// Starts the child without a shell, in a process group of its own, so that a
// signal from the terminal reaches only this program, which then ends its
// children itself. In the child every signal is handled by default, except
// those ignored when this program started (which stay ignored) and SIGTTOU
// (ignored, so that a child writing to a terminal that forbids background
// output is not stopped); a signal from the terminal that reached the child
// before it had its own group is dropped. The child is tracked for
// endChildrenAtOnce before any handler of this program can run again.
// Returns 0 and sets `pid`, or the errno of what failed: ENOENT when the
// program is not found, or the error of its exec.
int startChild(const ChildStart& start, pid_t& pid);

// What an error of startChild says for a message: "not found on PATH" for
// a program looked up on PATH that is not there, else the error's text.
std::string describeStartError(const ChildStart& start, int error);

// Waits for the child to end and returns its wait status, or -1 with errno
// set. The child stops being tracked before it is reaped, so that its
// process id, free again once reaped, is never signalled by this program.
int waitForChild(pid_t pid);

// What a wait status says, for a message: "" for exit status 0, else
// "<name> exited with status 3", "<name> was ended by signal 9".
std::string describeChildExit(const std::string& name, int status);

// Async-signal-safe. Sends SIGKILL to the child and to its process group,
// which holds whatever it started itself.
void killChild(pid_t pid);

// Async-signal-safe. Ends every tracked child (killChild) and reaps it.
void endChildrenAtOnce();

// Async-signal-safe. Copies up to `room` tracked process ids into `pids`
// and returns how many there are.
int trackedChildren(pid_t* pids, int room);
