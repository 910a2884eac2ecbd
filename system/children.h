// Child processes (the encoder, the render workers, ffmpeg for a job of its
// own) that can never outlive the program that started them: the kernel
// ends each with SIGKILL when its parent dies, however it dies, and an
// interrupt that ends the program at once ends them first.
//
// A Child record says what to start: its argument vector, what it adds to
// the environment, and what each of its standard streams is. startChild
// starts it, finishChild waits for it and says how it ended, runChild does
// both. Callers never build argument arrays, make the child's ends of its
// pipes or write their own wait.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "problem.h"

enum class StreamKind {
    INHERIT,      // this program's own stream
    NUL,          // /dev/null
    DESCRIPTOR,   // `fd`, which stays the caller's: it is not closed
    PIPE,         // a pipe made by startChild; `fd` is then this program's end, for the caller to close
};

struct ChildStream {
    StreamKind kind = StreamKind::INHERIT;
    int fd = -1;
};

struct Child {
    // What to start: args[0] is the program, a path, or with searchPath a
    // name looked up on PATH.
    std::vector<std::string> args;
    bool searchPath = false;
    std::string name;                    // for messages ("ffmpeg", "render worker 2 of 3"); args[0] if empty
    std::vector<std::string> env;        // "NAME=value" entries over this process's environment
    ChildStream in{StreamKind::NUL};
    ChildStream out;
    ChildStream err;
    int workFolderFd = -1;               // the child's current folder; -1: this process's
    // Descriptors the child gets as 3, 4, ... in this order, so that it can
    // be given files by descriptor ("/dev/fd/3") rather than by a name that
    // someone could swap. They stay the caller's.
    std::vector<int> passFds;

    pid_t pid = -1;                      // while it runs: set by startChild, -1 again once finished
    int status = 0;                      // its wait status, once finished
};

// Starts the child without a shell, in a process group of its own, so that a
// signal from the terminal reaches only this program, which then ends its
// children itself. In the child every signal is handled by default, except
// those ignored when this program started (which stay ignored) and SIGTTOU
// (ignored, so that a child writing to a terminal that forbids background
// output is not stopped); a signal from the terminal that reached the child
// before it had its own group is dropped. The child is tracked for ending at
// once before any handler of this program can run again. The Problem says
// why it did not start: "not found on PATH" for a name looked up there,
// else the text of the error of its exec ("No such file or directory"),
// or that there are too many children at once to track (72, more than a
// capture starts); pipes it made are then closed again.
Problem startChild(Child& child);

// The folder of the running program, ending in '/', where the programs it
// starts lie beside it; "" where /proc/self/exe cannot be read.
std::string programFolder();

// The path a child started with searchPath would run for `name`: the first
// executable file of that name in a folder of PATH; "" if there is none.
std::string programOnPath(const std::string& name);

// Waits for the child to end and keeps its wait status. The child stops
// being tracked before it is reaped, so that its process id, free again
// once reaped, is never signalled by this program. The Problem says how it
// ended unless it exited with status 0: "<name> exited with status 3",
// "<name> could not be run (exit status 127)", "<name> was ended by signal
// 9". Does nothing for a child that is not running.
Problem finishChild(Child& child);

// startChild, then finishChild.
Problem runChild(Child& child);

// Async-signal-safe. Sends SIGKILL to the child and to its process group,
// which holds whatever it started itself.
void killChild(pid_t pid);

// Async-signal-safe. Copies up to `room` tracked process ids into `pids`
// and returns how many there are.
int trackedChildren(pid_t* pids, int room);
