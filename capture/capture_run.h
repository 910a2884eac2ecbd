// A capture run: every frame of a range of the capture rendered, in tiles,
// read back and streamed into each of its encoders, by render workers or by
// this process; from the start of the workers and encoders to the end of the
// videos. The capture, a segment and the benchmark each describe what to
// render and where it goes (CaptureJob), and runCapture does the rest.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "frame_render.h"
#include "problem.h"
#include "render_workers.h"
#include "run_plan.h"

enum class CaptureEnd {
    FRAME_LIMIT,      // all frames of the soundtrack's length (or of the range) were written
    ESCAPE,           // Escape was read after a frame
    INTERRUPTED,      // a request to stop arrived; see interruptSignal()
    ENCODER_FAILED,   // a frame could not be written: an encoder stopped reading
    WORKER_FAILED,    // a render worker ended before handing over its frame
    STALLED,          // a render worker or an encoder made no progress for the stall limit, and was ended
};

struct CaptureResult {
    CaptureEnd end = CaptureEnd::FRAME_LIMIT;
    int framesWritten = 0;   // frames the encoders received in full
    // ENCODER_FAILED: why the write failed; WORKER_FAILED: what became of
    // the worker; STALLED, and INTERRUPTED by a child that stalled after the
    // request to stop (on a frame, or while an encoder finished its video):
    // which child it was ("render worker 1 of 2 made no progress for 900 s:
    // ended").
    Problem problem;
    size_t cutBytes = 0;         // the bytes of a frame an encoder took only in part
    bool encoderEnded = false;   // an encoder stalled and was ended: it made no video
    // ENCODER_FAILED, and an encoder that stalled: the stream of that encoder.
    VideoStream encoder = VideoStream::CAPTURE;
    // With CaptureJob::digestFirstFrame, where this process drew the frames:
    // the SHA-256 of the first frame's bytes; "" otherwise.
    std::string firstFrameDigest;
};

// Whether the encoders can make videos of the frames a capture that ended as
// `capture` wrote: no frame went into one in part, and none was ended.
bool wholeFramesWritten(const CaptureResult& capture);

// Which frames a capture writes: from frame index `first` (its time the
// running sum of the frames before it) until the frame limit, or at most
// `count` frames. `showFrames` prints each frame's line and dot.
struct CaptureRange {
    int first = 0;
    int count = CAPTURE_FRAME_COUNT;
    bool showFrames = true;
    bool showStatus = false;   // the status line on standard error (status_line.h)
};

// The index of the last frame a capture of `range` writes without Escape.
int lastFrameOf(const CaptureRange& range);

// What renders a capture's frames: this process's scene renderer, which
// renders them where no render workers do, and the run's plan: how many
// render workers draw them and how many threads each encoder runs.
struct FrameRenderer {
    SceneRenderer scene;
    std::string name;        // the GL renderer's own ("llvmpipe (LLVM 15.0.6, 256 bits)")
    RunPlan plan;            // plan.workers 1: this process renders the frames
};

// Opens this process's scene renderer at `needs.size` (openSceneRenderer)
// and plans the run for this machine as readMachine reads it (planRun):
// render workers only on a software rasterizer (a renderer that names
// llvmpipe or softpipe), since a GPU renders a frame far faster than the
// encoder takes it, and never more than the frames to draw, since a worker
// costs a process, a graphics context and its programs, more than a frame.
// The Problem says why the renderer did not open, or that the run does not
// fit in the memory it may use (planRefusal).
Problem openFrameRenderer(FrameRenderer& renderer, PlanNeeds needs);

// For --version --verbose: "plan: <planText>" for this machine and a
// renderer as this host's GL stack opens one, or the refusal, as a line.
std::string planVersionLine(PlanNeeds needs);

// "2 render workers", or "1 render process (this one)".
std::string renderersText(const FrameRenderer& renderer);

// What a run renders and where the frames go.
struct CaptureJob {
    CaptureRange range;
    // The videos, each made from every frame by an encoder of its own, all
    // of the renderer's size: the capture's stream, the web stream, as many
    // as asked (at most MAX_ENCODERS). The first encoder's messages are the
    // ones a user sees, where any are.
    std::vector<EncoderOutput> outputs;
    // The videos of a run that ended early with whole frames (Escape, an
    // interrupt) are kept; otherwise only those of every frame of the range.
    bool keepWhatEndsEarly = true;
    bool readsEscape = false;        // Escape ends the run after the frame being written
    bool digestFirstFrame = false;   // CaptureResult::firstFrameDigest, where this process draws the frames
    // Once the workers and encoders are started, before the first frame (the
    // capture writes its music file then); a Problem ends the run.
    std::function<Problem()> whileStarting;
    // Once every frame of the range went in (as the result says), while the
    // encoders finish their videos (a segment draws the frame after its
    // range then).
    std::function<void(const CaptureResult&)> whileFinishing;
};

struct CaptureOutcome {
    CaptureResult frames;        // how the frames ended
    // Why the run failed, as a user is told: a start that failed, the
    // job's whileStarting, a worker or an encoder (captureFailure); none when
    // it did not.
    Problem failure;
    bool beforeFrames = false;   // it ended before its first frame: failed as it started, or interrupted then
    bool whole = false;          // every frame of the range went into every encoder
    bool kept = false;           // the videos are in place
};

// Runs the job on `renderer`: starts the render workers (none for 1)
// rendering frames of the outputs' size, and an encoder for each output,
// and waits until the workers are ready; runs whileStarting; prints "Video
// capture started.\n" (with showFrames), then renders and writes frames
// until the range's end, the frame limit, Escape, an interrupt or a
// failure, each frame printing its line of times before it is written and a
// "." once written (with showFrames). The frames come from the workers when
// they run, else this process renders them (renderFrame); every encoder
// gets each frame's bytes. After a request to stop, the frame being written
// is finished unless its worker or an encoder stalls (stall_watch.h): that
// child is then ended, and the run ends as INTERRUPTED with the Problem
// saying which it was. At the end the workers are stopped and the encoders
// finish their videos side by side; the videos are put in place, one after
// the other in the order of the outputs, only if the frames went in whole,
// the job keeps them, and every encoder finished its video; otherwise they
// are all removed and earlier ones stay. An encoder that stalls while it
// finishes its video after a request to stop is no failure but the end of
// an interrupted run, and the frames' result says so.
CaptureOutcome runCapture(FrameRenderer& renderer, const CaptureJob& job);
