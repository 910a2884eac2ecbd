/*
 * Draws, reads back and pipes one frame per turn of a loop that ends only at its four returns, one
 * for each CaptureEnd. The frame limit is tested after the write, so the last frame is counted
 * too. Escape and interrupts are looked at after the swap, so neither cuts a frame short.
 */
#include "capture_frames.h"

#include <cerrno>
#include <cstdio>

#include "capture_keys.h"
#include "frame_clock.h"
#include "frame_render.h"
#include "gl_entry_points.h"
#include "scene_program.h"

CaptureResult captureFrames(EncoderPipe& encoder, const GraphicsContext& context)
{
    FrameClock clock;
    // Starts as FRAME_LIMIT, so the return at the limit has nothing to set.
    CaptureResult result{CaptureEnd::FRAME_LIMIT, 0, 0};
    std::printf("Video capture started.\n");

    for (;;) {
        glEntryPoints.glUseProgram(sceneProgram);
        const FrameTime time = beginFrame(clock);
        std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame, time.t);
        std::printf("\n");

        // The shader gets this frame's own time, not the advanced TStart.
        setSceneTime(time.t);
        drawTiles();
        readFrame();
        if (!writeEncoderFrame(encoder, frameBuffer)) {
            result.end = CaptureEnd::ENCODER_FAILED;
            // Saved before another call can change errno.
            result.writeError = errno;
            return result;
        }
        result.framesWritten += 1;

        const bool done = captureLimitReached(clock);
        std::printf(".");
        if (done) return result;   // the last frame is not swapped

        swapFrame(context);
        if (escapePressed()) {
            result.end = CaptureEnd::ESCAPE;
            return result;
        }
        if (interruptSignal() != 0) {
            result.end = CaptureEnd::INTERRUPTED;
            return result;
        }
    }
}
