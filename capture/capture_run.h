// A capture run: every frame of a range of the capture rendered, in tiles,
// read back and streamed into each of its encoders, by render workers or by
// this process; from the start of the workers and encoders to the end of the
// videos. The capture, a segment and the benchmarks each describe what to
// render and where it goes (CaptureJob), and runCapture does the rest.
#pragma once

#include <string>

#include "capture_job.h"
#include "encoder_pipe.h"
#include "frame_renderer.h"
#include "problem.h"

// How the frames of a run ended.
enum class FramesEnd {
    FRAME_LIMIT,      // all frames of the range were written
    ESCAPE,           // Escape was read after a frame
    INTERRUPTED,      // a request to stop arrived; see interruptSignal()
    ENCODER_FAILED,   // a frame could not be written: an encoder stopped reading
    WORKER_FAILED,    // a render worker ended before handing over its frame
    STALLED,          // a render worker or an encoder made no progress for the stall limit, and was ended
};

// The end of a run, as a user is told and a caller decides by.
struct CaptureRunEnd {
    FramesEnd frames = FramesEnd::FRAME_LIMIT;
    int framesWritten = 0;   // frames the encoders received in full
    // ENCODER_FAILED: why the write failed; WORKER_FAILED: what became of
    // the worker; STALLED, and INTERRUPTED by a child that stalled after the
    // request to stop (on a frame, or while an encoder finished its video):
    // which child it was ("render worker 1 of 2 made no progress for 900 s:
    // ended").
    Problem child;
    size_t cutBytes = 0;         // the bytes of a frame an encoder took only in part
    bool encoderEnded = false;   // an encoder stalled and was ended: it made no video
    // ENCODER_FAILED, and an encoder that stalled: the stream of that encoder.
    VideoStream encoder = VideoStream::CAPTURE;
    // With CaptureJob::digestFirstFrame, where this process drew the frames:
    // the SHA-256 of the first frame's bytes; "" otherwise.
    std::string firstFrameDigest;
    // Why the run failed, as a user is told: a start that failed, the job's
    // whileStarting, a worker or an encoder; none when it did not.
    Problem failure;
    bool beforeFrames = false;   // it ended before its first frame: failed as it started, or interrupted then
    bool whole = false;          // every frame of the range went into every encoder
    bool kept = false;           // the videos are in place
};

// Whether the encoders can make videos of the frames a run that ended as
// `end` wrote: no frame went into one in part, and none was ended.
bool wholeFramesWritten(const CaptureRunEnd& end);

// Runs the job on `renderer`: starts the render workers of its plan (none
// for 1) rendering frames of the outputs' size, and an encoder for each
// output with the plan's threads (unless the output names its own), and
// waits until the workers are ready; runs whileStarting; prints "Video
// capture started.\n" (with showFrames), then renders and writes frames
// until the range's end, Escape, an interrupt or a failure, each frame
// printing its line of times before it is written and a "." once written
// (with showFrames). The frames come from the workers when they run, else
// this process renders them (renderFrame); every encoder gets each frame's
// bytes. After a request to stop, the frame being written is finished
// unless its worker or an encoder stalls (stall_watch.h): that child is
// then ended, and the run ends as INTERRUPTED with `child` saying which it
// was. At the end the workers are stopped and the encoders finish their
// videos side by side; the videos are put in place, one after the other in
// the order of the outputs, only if the frames went in whole, the job keeps
// them, and every encoder finished its video; otherwise they are all
// removed and earlier ones stay. An encoder that stalls while it finishes
// its video after a request to stop is no failure but the end of an
// interrupted run. A worker or an encoder that the out-of-memory killer
// ended is said so in the failure.
CaptureRunEnd runCapture(FrameRenderer& renderer, const CaptureJob& job);
