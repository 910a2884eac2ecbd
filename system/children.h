// Child processes of the capture (the encoder, the render workers) that can
// never outlive it: the kernel ends each with SIGKILL when the capture
// process dies, however it dies.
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
    const char* workFolder = nullptr;    // nullptr: this process's current folder
};

// Starts the child in a process group of its own, so that a signal from the
// terminal reaches only this program, which then ends its children itself;
// with the default handling of every signal and nothing blocked. Tracks it
// for endAtOnce. Returns 0 and sets `pid`, or the errno of what failed:
// ENOENT when the program is not found, or the error of its exec.
int startChild(const ChildStart& start, pid_t& pid);

// Opens /dev/null as any of standard input, output and error that is
// closed, so that no pipe or file this program opens later takes their
// numbers. Called first thing by every program that starts children.
void keepStandardDescriptors();

// What an error of startChild says for a message: "not found on PATH" for
// a program looked up on PATH that is not there, else the error's text.
std::string describeStartError(const ChildStart& start, int error);

// Waits for the child to end, stops tracking it and returns its wait
// status, or -1 with errno set.
int waitForChild(pid_t pid);

// What a wait status says, for a message: "" for exit status 0, else
// "<name> exited with status 3", "<name> was ended by signal 9".
std::string describeChildExit(const std::string& name, int status);
