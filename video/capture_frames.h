// The frame capture loop: every frame of the picture, rendered in tiles, read
// back and streamed into the encoder.
#pragma once

#include "encoder_pipe.h"
#include "graphics_context.h"

enum class CaptureEnd {
    FRAME_LIMIT,      // all frames of the soundtrack's length were written
    ESCAPE,           // Escape was read after a frame
    INTERRUPTED,      // SIGINT or SIGTERM arrived; see interruptSignal()
    ENCODER_FAILED,   // a frame could not be written: the encoder stopped reading
};

struct CaptureResult {
    CaptureEnd end;
    int framesWritten;   // frames the encoder received in full
    int writeError;      // errno of the failed write, for ENCODER_FAILED
};

// Prints "Video capture started.\n", then renders and writes frames until the
// frame limit, Escape, an interrupt or a failed write. Each frame prints its
// line of times and a "." once written. Needs sceneProgram, the entry points
// and, for Escape and interrupts, beginKeyPolling. Does not close the pipe.
CaptureResult captureFrames(EncoderPipe& encoder, const GraphicsContext& context);
