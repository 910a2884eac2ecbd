// The frame capture loop: every frame of the picture, rendered in tiles, read
// back and streamed into the encoder, by render workers or by this process.
#pragma once

#include <string>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "graphics_context.h"
#include "problem.h"
#include "render_workers.h"

enum class CaptureEnd {
    FRAME_LIMIT,      // all frames of the soundtrack's length (or of the range) were written
    ESCAPE,           // Escape was read after a frame
    INTERRUPTED,      // a request to stop arrived; see interruptSignal()
    ENCODER_FAILED,   // a frame could not be written: the encoder stopped reading
    WORKER_FAILED,    // a render worker ended before handing over its frame
    STALLED,          // a render worker or the encoder made no progress for the stall limit, and was ended
};

struct CaptureResult {
    CaptureEnd end = CaptureEnd::FRAME_LIMIT;
    int framesWritten = 0;   // frames the encoder received in full
    // ENCODER_FAILED: why the write failed; WORKER_FAILED: what became of
    // the worker; STALLED, and INTERRUPTED by a child that stalled after
    // the request to stop: which child it was ("render worker 1 of 2 made no
    // progress for 900 s: ended").
    Problem problem;
    size_t cutBytes = 0;         // the bytes of a frame the encoder took only in part
    bool encoderEnded = false;   // the encoder stalled and was ended: it made no video
};

// Whether the encoder can make a video of the frames a capture that ended as
// `capture` wrote: no frame went into it in part, and it was not ended.
bool wholeFramesWritten(const CaptureResult& capture);

// Which frames a capture writes: from frame index `first` (its time the
// running sum of the frames before it) until the frame limit, or at most
// `count` frames. `showFrames` prints each frame's line and dot.
struct CaptureRange {
    int first = 0;
    int count = CAPTURE_FRAME_COUNT;
    bool showFrames = true;
    bool showProgress = false;   // the progress line on standard error (progress_line.h)
};

// The index of the last frame a capture of `range` writes without Escape.
int lastFrameOf(const CaptureRange& range);

// What renders a capture's frames: this process's graphics context and
// scene programs, which render them where no render workers do, and how
// many render workers do.
struct FrameRenderer {
    GraphicsContext context;
    std::string name;        // the GL renderer's own ("llvmpipe (LLVM 15.0.6, 256 bits)")
    int workerCount = 1;     // 1: this process renders the frames
};

// Opens this process's scene renderer at `size` (openSceneRenderer) and
// decides how many render workers draw the frames (renderWorkerCount, with
// `workerSetting` as readRenderWorkerSetting read it).
Problem openFrameRenderer(FrameRenderer& renderer, const FrameSize& size, int workerSetting);

// "2 render workers", or "1 render process (this one)".
std::string renderersText(const FrameRenderer& renderer);

// What renders the frames and what encodes them.
struct FramePipeline {
    RenderWorkers workers;   // none: the frames are rendered by this process
    EncoderPipe encoder;
};

// Starts what a capture of `range` needs before its first frame: the
// renderer's render workers (none for 1) rendering frames of the output's
// size, the encoder making `output`, and waits until the workers are ready.
// On failure ends what it started.
Problem startFramePipeline(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range,
                           const EncoderOutput& output);

// Ends at once what startFramePipeline started: the workers, and the
// encoder with its unfinished video.
void abandonFramePipeline(FramePipeline& pipeline);

// Prints "Video capture started.\n", then renders and writes frames until the
// frame limit, Escape, an interrupt or a failure. Each frame prints its line
// of times before it is written and a "." once written. The frames come from
// the pipeline's workers when they run, else this process renders them
// (renderFrame). Escape is read with escapePressed (beginKeyboard). After a
// request to stop, the frame being written is finished unless its worker
// or the encoder stalls (progress_watch.h): that child is then ended, and
// the capture ends as INTERRUPTED with the Problem saying which it was.
CaptureResult captureFrames(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range = {});

// Ends the pipeline after captureFrames: the workers are stopped (frames they
// rendered ahead are dropped) and the encoder's input closed. The video is
// put in place only if `keep` and the capture ended with whole frames the
// encoder took (the limit, Escape or an interrupt), and the encoder
// finished it; otherwise it is removed and an earlier one stays. The
// Problem says what went wrong with the encoder or the video. An encoder
// that stalls while it finishes the video after a request to stop is no
// failure but the end of an interrupted capture: `capture` then says so, as
// for an encoder that stalled on a frame.
Problem finishFramePipeline(FramePipeline& pipeline, CaptureResult& capture, bool keep = true);

// What a capture that ended as `capture`, its encoder having ended with
// `encoder` after writing `encoderSaid` as its last line (EncoderPipe's
// `said`), failed of, if it failed: "the encoder stopped taking frames after
// 3 frames (Broken pipe; ffmpeg exited with status 0)". A failure of the
// encoder ends with its last line: "the encoder failed after 3 frames: ffmpeg
// exited with status 1: Conversion failed!".
Problem captureFailure(const CaptureResult& capture, const Problem& encoder, const std::string& encoderSaid);
