#include "capture_loop.h"

#include <cerrno>
#include <cstdio>

#include "capture_keys.h"
#include "frame_clock.h"
#include "frame_render.h"
#include "gl_entry_points.h"
#include "scene_program.h"

int lastFrameOf(const CaptureRange& range)
{
    FrameClock clock;
    int frame = 0;
    for (;; ++frame) {
        beginFrame(clock);
        if (captureLimitReached(clock) || frame + 1 - range.first >= range.count) return frame;
    }
}

bool startFramePipeline(RenderWorkers& workers, EncoderPipe& encoder, int workerCount, const CaptureRange& range,
                        bool quietEncoder)
{
    // The workers make their graphics contexts while the encoder starts.
    if (workerCount > 1 && !startRenderWorkers(workers, workerCount, range.first, lastFrameOf(range))) return false;
    if (!openEncoderPipe(encoder, quietEncoder)) {
        stopRenderWorkers(workers);
        return false;
    }
    if (!awaitRenderWorkers(workers)) {
        abandonEncoderPipe(encoder);
        return false;
    }
    return true;
}

void abandonFramePipeline(RenderWorkers& workers, EncoderPipe& encoder)
{
    stopRenderWorkers(workers);
    abandonEncoderPipe(encoder);
}

CaptureResult captureFrames(EncoderPipe& encoder, const GraphicsContext& context, RenderWorkers& workers,
                            const CaptureRange& range)
{
    FrameClock clock;
    for (int frame = 0; frame < range.first; ++frame) beginFrame(clock);
    CaptureResult result{CaptureEnd::FRAME_LIMIT, 0, 0, ""};
    if (range.showFrames) std::printf("Video capture started.\n");

    for (;;) {
        if (workers.count == 0) glEntryPoints.glUseProgram(sceneProgram);
        const FrameTime time = beginFrame(clock);
        if (range.showFrames) {
            std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame,
                        time.t);
            std::printf("\n");
        }

        if (workers.count > 0) {
            if (!readWorkerFrame(workers, time.Frame, frameBuffer, result.problem)) {
                result.end = CaptureEnd::WORKER_FAILED;
                return result;
            }
        } else {
            // The shader gets this frame's own time, not the advanced TStart.
            setSceneTime(time.t);
            drawTiles();
            readFrame();
        }
        if (!writeEncoderFrame(encoder, frameBuffer)) {
            result.end = CaptureEnd::ENCODER_FAILED;
            result.writeError = errno;
            return result;
        }
        result.framesWritten += 1;

        const bool done = captureLimitReached(clock) || result.framesWritten >= range.count;
        if (range.showFrames) std::printf(".");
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
