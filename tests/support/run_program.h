// Runs a built program the way a user would, for end-to-end tests.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;      // exit code, or 128 + signal number
    int endedBySignal = 0;    // the signal that ended the program, 0 if it exited
    std::string out;          // everything written to standard output
    std::string err;          // everything written to standard error
    bool terminalRestored = false;   // with inputIsTerminal: its mode at the end equals the start
};

struct ProgramOptions {
    std::string workDir;                   // empty: the test's own folder
    std::string input;                     // fed to standard input, which then ends
    bool inputIsTerminal = false;          // standard input is a pseudo-terminal, fed `input`
    bool keepInputOpen = false;            // leave standard input open (no end of input)
    bool closeInput = false;               // start with standard input closed
    std::vector<std::string> env;          // "NAME=value" entries added or replaced
    bool asNobody = false;                 // when run as root, drop to uid/gid 65534
    long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes, -1 for none
    std::vector<int> ignoredSignals;       // ignored when the program starts, as a launcher may leave them
    bool ownProcessGroup = false;          // run in a process group of its own, as a shell runs a job
    int signalAfterMs = -1;                // send `signalToSend` this long after start,
    std::string signalWhenOutputHas;       // or once standard output holds this text
    int signalToSend = 0;
    // Called about every 50 ms while the program runs, with its pid and its
    // standard output so far: for tests that act on the program or its
    // children at a chosen point.
    std::function<void(pid_t pid, const std::string& out)> watch;
    int timeoutSeconds = 600;              // killed after this long
};

// Path of an executable built into the build tree's bin folder, or into the
// folder MIRASYNTH_TEST_BIN_DIR names (to run the tests against other builds).
std::string builtProgram(const std::string& name);

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// runProgram, expecting it to end with status 0 (a test failure naming the
// program and what it wrote otherwise).
ProgramRun runOrFail(const std::string& program, const std::vector<std::string>& args,
                     const ProgramOptions& options = {});

// How a run's plan begins on standard error ("mirasynth: plan: 2 render
// workers and the encoder with 3 threads at ...").
constexpr const char* PLAN_LINE_START = "mirasynth: plan: ";

// Standard error without the plan's line, for tests of what else it says.
std::string withoutPlan(const std::string& err);
