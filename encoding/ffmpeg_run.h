// ffmpeg run as a child for a job of its own (joining videos, writing and
// measuring the movie), its messages kept aside to be shown only if it
// fails.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "problem.h"

struct FfmpegRun {
    bool ran = false;    // it started (a failure was then its own)
    std::string messages;   // all it wrote on standard error
};

// Runs ffmpeg from PATH with `args` (argv[0] included), giving it `passFds`
// as its descriptors 3, 4, ..., and waits for it. `onOutput`, if given,
// reads its standard output while it runs; otherwise that is discarded. The
// Problem says that it cannot run ("cannot run ffmpeg: not found on PATH"),
// or how it ended and the last line it wrote ("ffmpeg exited with status 1:
// Conversion failed!").
Problem runFfmpeg(std::vector<std::string> args, const std::vector<int>& passFds, FfmpegRun& run,
                  const std::function<void(int)>& onOutput = {});
