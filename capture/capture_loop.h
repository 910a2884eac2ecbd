// The frame capture loop: every frame of the picture, rendered in tiles, read
// back and streamed into the encoder, by render workers or by this process.
#pragma once

#include <string>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "frame_render.h"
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
    // ENCODER_FAILED, and an encoder that stalled: the stream of that encoder.
    VideoStream encoder = VideoStream::CAPTURE;
    // With CaptureRange::digestFirstFrame, where this process drew the
    // frames: the SHA-256 of the first frame's bytes; "" otherwise.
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
    bool digestFirstFrame = false;   // CaptureResult::firstFrameDigest, where this process draws the frames
};

// The index of the last frame a capture of `range` writes without Escape.
int lastFrameOf(const CaptureRange& range);

// What renders a capture's frames: this process's scene renderer, which
// renders them where no render workers do, and how many render workers do.
struct FrameRenderer {
    SceneRenderer scene;
    std::string name;        // the GL renderer's own ("llvmpipe (LLVM 15.0.6, 256 bits)")
    int workerCount = 1;     // 1: this process renders the frames
};

// Opens this process's scene renderer at `size` (openSceneRenderer) and
// decides how many render workers draw the frames (renderWorkerCount, with
// `workerSetting` as readRenderWorkerSetting read it).
Problem openFrameRenderer(FrameRenderer& renderer, const FrameSize& size, int workerSetting);

// "2 render workers", or "1 render process (this one)".
std::string renderersText(const FrameRenderer& renderer);

// What renders the frames and what encodes them: the capture's encoder, and
// with the web stream a second encoder that gets the same bytes.
struct FramePipeline {
    RenderWorkers workers;   // none: the frames are rendered by this process
    EncoderPipe encoder;     // the capture's stream
    EncoderPipe web;         // the web stream's, when there is one
    bool withWeb = false;
};

// Starts what a capture of `range` needs before its first frame: the
// renderer's render workers (none for 1) rendering frames of the output's
// size, the encoder making `output`, and with `web` (an output of the same
// size) the web stream's encoder making that, and waits until the workers
// are ready. On failure ends what it started.
Problem startFramePipeline(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range,
                           const EncoderOutput& output, const EncoderOutput* web = nullptr);

// Ends at once what startFramePipeline started: the workers, and the
// encoders with their unfinished videos.
void abandonFramePipeline(FramePipeline& pipeline);

// Prints "Video capture started.\n", then renders and writes frames until the
// frame limit, Escape, an interrupt or a failure. Each frame prints its line
// of times before it is written and a "." once written. The frames come from
// the pipeline's workers when they run, else this process renders them
// (renderFrame); every encoder of the pipeline gets each frame's bytes.
// Escape is read with escapePressed (beginKeyboard). After a
// request to stop, the frame being written is finished unless its worker
// or an encoder stalls (stall_watch.h): that child is then ended, and
// the capture ends as INTERRUPTED with the Problem saying which it was.
CaptureResult captureFrames(FramePipeline& pipeline, FrameRenderer& renderer, const CaptureRange& range = {});

// What became of the encoders at the end of a capture: the Problem of the
// one to speak of (the one that stopped taking frames, else the first that
// failed, the capture's before the web stream's), its stream and its last
// line.
struct EncodersEnd {
    Problem problem;
    VideoStream stream = VideoStream::CAPTURE;
    std::string lastLine;
};

// Stops the workers and ends the encoders' input after captureFrames, so
// that the encoders finish their videos while this process does something
// else; finishFramePipeline then waits for them. Only for a capture that
// ended with whole frames written.
void endFrameInput(FramePipeline& pipeline);

// Ends the pipeline after captureFrames: the workers are stopped (frames they
// rendered ahead are dropped) and the encoders' inputs closed; they finish
// their videos side by side. The videos are put in place only if `keep`,
// the capture ended with whole frames the encoders took (the limit, Escape
// or an interrupt), and every encoder finished its video; otherwise they
// are removed and earlier ones stay. (They go in place one after the other:
// should the web stream's rename fail, the capture's video is in place
// already.) An encoder that stalls while it finishes its video after a
// request to stop is no failure but the end of an interrupted capture:
// `capture` then says so, as for an encoder that stalled on a frame.
EncodersEnd finishFramePipeline(FramePipeline& pipeline, CaptureResult& capture, bool keep = true);

// What a capture that ended as `capture`, its encoders having ended as
// `encoders`, failed of, if it failed: "the encoder stopped taking frames
// after 3 frames (Broken pipe; ffmpeg exited with status 0)". A failure of
// an encoder ends with its last line: "the encoder failed after 3 frames:
// ffmpeg exited with status 1: Conversion failed!"; the web stream's
// encoder is "the web encoder".
Problem captureFailure(const CaptureResult& capture, const EncodersEnd& encoders);
