// What tests of whole captures look at: the processes a capture leaves, the
// hidden entries of its folder, its own lines on standard error and its frame
// lines.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

// Copies the built programs into `folder`, so that a test's own processes can
// be told apart from any other test's by their path; returns `folder`.
std::string copyPrograms(const std::string& folder, const std::vector<std::string>& names);

// Processes whose command line names `path` or that run inside it: the
// capture's render workers, its encoder and their stand-ins.
std::vector<pid_t> processesUnder(const std::string& path);

// The same, given two seconds to end (children die a moment after their parent).
std::vector<pid_t> survivorsUnder(const std::string& path);

// The render worker `index` (from 1) started from the programs in `bin`, or
// -1 while there is none.
pid_t renderWorkerUnder(const std::string& bin, int index);

// Names in `folder` beginning with "." (temporary files and folders).
std::vector<std::string> hiddenEntries(const std::string& folder);

// The lines of standard error that are this project's own, not ffmpeg's
// (whose progress lines end in a carriage return), and not the plan a run
// says at its start.
std::vector<std::string> ownLines(const std::string& err);

// What is amiss with the program's own lines on standard error `err` after
// `worker` ("render worker 2 of 2") was killed four times: three lines of
// restarts ("... was ended by signal 9 at frame N; started again (1 of 3)")
// and the failure ("... was ended by signal 9 after N frames; no video was
// written"), nothing else. "" when nothing is.
std::string fourDeathsAmiss(const std::string& err, const std::string& worker);

// The part of the capture's line for frame `frame` that names it:
// "Frame, t: 16.666667, 32, 1,".
std::string frameLine(int frame);

// A capture in its own folder, run from copies of the programs there with two
// render workers.
struct Capture {
    TempDir dir;
    std::string bin = copyPrograms(dir.file("bin"), {"mirasynth-capture", "mirasynth-render-worker"});
    std::string out = makeFolder(dir.file("out"), 0755);
    ProgramOptions options;

    Capture();
    ProgramRun run() { return runProgram(bin + "/mirasynth-capture", {}, options); }
};
