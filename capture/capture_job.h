// What a capture run renders and where its frames go: the one description
// that the capture, a segment and the benchmarks fill, built by captureJob.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "encoder_pipe.h"
#include "problem.h"
#include "segments.h"

struct CaptureJob {
    FrameRange frames = wholeCapture();   // each with its own time in the capture
    bool showFrames = true;    // each frame's line of times before it is written, and a "." once written
    bool showStatus = false;   // the status line on standard error (status_line.h)
    // The videos, each made from every frame by an encoder of its own, all
    // of the renderer's size: the capture's stream, the web stream, as many
    // as asked (at most MAX_ENCODERS). The first encoder's messages are the
    // ones a user sees, where any are.
    std::vector<EncoderOutput> outputs;
    // The videos of a run that ended early with whole frames (Escape, an
    // interrupt) are kept; otherwise only those of every frame of the range.
    bool keepWhatEndsEarly = true;
    bool readsEscape = false;        // Escape ends the run after the frame being written
    bool digestFirstFrame = false;   // the end's firstFrameDigest, where this process draws the frames
    // Once the workers and encoders are started, before the first frame (the
    // capture writes its music file then); a Problem ends the run.
    std::function<Problem()> whileStarting;
    // Once every frame of the range went in, while the encoders finish their
    // videos (a segment draws the frames at its seams then), with the
    // digest of the first frame where this process drew it ("" otherwise).
    std::function<void(const std::string& firstFrameDigest)> whileFinishing;
};

// The videos of a run: the capture's stream at `size` into `folder`, and with
// `web` the web stream of the same frames beside it.
struct JobVideos {
    FrameSize size;
    std::string folder = ".";
    bool web = false;
    bool segment = false;         // the segments of the frames: named for them, joinable, their encoders quiet
    bool quiet = false;           // no encoder's own messages shown (the benchmarks)
    bool holdStatistics = false;  // the capture's encoder: its statistics line, drawn over itself, held back
};

// The job of `frames` into `videos`: an output for the capture's stream and
// with `web` one for the web stream, whose encoder is quiet (one encoder's
// messages are enough). The rest is as CaptureJob has it, for the caller to
// set.
CaptureJob captureJob(const FrameRange& frames, const JobVideos& videos);
