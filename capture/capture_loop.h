// The frame capture loop: every frame of the picture, rendered in tiles, read
// back and streamed into the encoder.
#pragma once

#include <string>

#include "encoder_pipe.h"
#include "frame_format.h"
#include "graphics_context.h"
#include "render_workers.h"

enum class CaptureEnd {
    FRAME_LIMIT,      // all frames of the soundtrack's length (or of the range) were written
    ESCAPE,           // Escape was read after a frame
    INTERRUPTED,      // SIGINT or SIGTERM arrived; see interruptSignal()
    ENCODER_FAILED,   // a frame could not be written: the encoder stopped reading
    WORKER_FAILED,    // a render worker ended before handing over its frame
};

struct CaptureResult {
    CaptureEnd end;
    int framesWritten;      // frames the encoder received in full
    int writeError;         // errno of the failed write, for ENCODER_FAILED
    std::string problem;    // for WORKER_FAILED: what became of the worker, "" if it said so itself
};

// Which frames a capture writes: from frame index `first` (its time the
// running sum of the frames before it) until the frame limit, or at most
// `count` frames. `showFrames` prints each frame's line and dot.
struct CaptureRange {
    int first = 0;
    int count = CAPTURE_FRAME_COUNT;
    bool showFrames = true;
};

// The index of the last frame a capture of `range` writes without Escape.
int lastFrameOf(const CaptureRange& range);

// Starts what a capture of `range` needs before its first frame:
// `workerCount` render workers (none for 1: the frames are then rendered
// here), the encoder (`quietEncoder`: see openEncoderPipe), and waits until
// the workers are ready. On failure prints one line to standard error, ends
// what it started and returns false.
bool startFramePipeline(RenderWorkers& workers, EncoderPipe& encoder, int workerCount, const CaptureRange& range,
                        bool quietEncoder = false);

// Ends at once what startFramePipeline started: the workers, and the
// encoder with its unfinished video.
void abandonFramePipeline(RenderWorkers& workers, EncoderPipe& encoder);

// Prints "Video capture started.\n", then renders and writes frames until the
// frame limit, Escape, an interrupt or a failure. Each frame prints its line
// of times before it is written and a "." once written. The frames come from
// `workers` when they run (started for this range), else they are rendered
// here with the context's sceneProgram. Needs the entry points and, for
// Escape and interrupts, beginKeyPolling. Does not close the pipe or stop the
// workers.
CaptureResult captureFrames(EncoderPipe& encoder, const GraphicsContext& context, RenderWorkers& workers,
                            const CaptureRange& range = {});
