#include "capture_loop.h"

#include <cstdio>

#include "frame_render.h"
#include "progress_line.h"
#include "scope_exit.h"
#include "interrupts.h"
#include "terminal.h"

int lastFrameOf(const CaptureRange& range)
{
    FrameClock clock;
    int frame = 0;
    for (;; ++frame) {
        beginFrame(clock);
        if (captureLimitReached(clock) || frame + 1 - range.first >= range.count) return frame;
    }
}

Problem openFrameRenderer(FrameRenderer& renderer, const FrameSize& size, int workerSetting)
{
    if (Problem problem = openSceneRenderer(renderer.context, size)) return problem;
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer.name = name ? name : "";
    renderer.workerCount = renderWorkerCount(workerSetting, name);
    return {};
}

std::string renderersText(const FrameRenderer& renderer)
{
    return std::to_string(renderer.workerCount) +
           (renderer.workerCount > 1 ? " render workers" : " render process (this one)");
}

bool wholeFramesWritten(const CaptureResult& capture)
{
    return capture.cutBytes == 0 && !capture.encoderEnded;
}

namespace {

// How a capture ends on a frame that did not go into the encoder whole.
void endWith(CaptureResult& result, MovedFrame& moved)
{
    result.problem = std::move(moved.problem);
    result.cutBytes = moved.bytes;
    result.encoderEnded = moved.end == FrameMove::ENCODER_STALLED;
    const bool stalled = moved.end == FrameMove::SOURCE_STALLED || moved.end == FrameMove::ENCODER_STALLED;
    if (stalled) result.end = interruptSignal() != 0 ? CaptureEnd::INTERRUPTED : CaptureEnd::STALLED;
    else if (moved.end == FrameMove::SOURCE_ENDED) result.end = CaptureEnd::WORKER_FAILED;
    else result.end = CaptureEnd::ENCODER_FAILED;
}

}  // namespace

Problem startFramePipeline(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range,
                           const EncoderOutput& output)
{
    const int workerCount = renderer.workerCount;
    pipeline = FramePipeline{};
    // The workers make their graphics contexts while the encoder starts.
    if (workerCount > 1) {
        if (Problem problem =
                startRenderWorkers(pipeline.workers, workerCount, output.size, range.first, lastFrameOf(range)))
            return problem;
    }
    if (Problem problem = openEncoderPipe(pipeline.encoder, output)) {
        stopRenderWorkers(pipeline.workers);
        return problem;
    }
    if (Problem problem = awaitRenderWorkers(pipeline.workers)) {
        abandonEncoderPipe(pipeline.encoder);
        return problem;
    }
    return {};
}

void abandonFramePipeline(FramePipeline& pipeline)
{
    stopRenderWorkers(pipeline.workers);
    abandonEncoderPipe(pipeline.encoder);
}

CaptureResult captureFrames(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range)
{
    FrameClock clock;
    for (int frame = 0; frame < range.first; ++frame) beginFrame(clock);
    CaptureResult result;
    if (range.showFrames) std::printf("Video capture started.\n");
    RenderWorkers& workers = pipeline.workers;
    ProgressLine progress;
    if (range.showProgress) startProgressLine(progress, {range.first, lastFrameOf(range)});
    ScopeExit endProgress([&] { endProgressLine(progress); });

    for (;;) {
        const FrameTime time = beginFrame(clock);
        if (range.showFrames) {
            std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame,
                        time.t);
            std::printf("\n");
        }

        MovedFrame moved;
        if (workers.count > 0) {
            moved = moveWorkerFrame(workers, time.Frame, pipeline.encoder);
        } else {
            // The shader gets this frame's own time, not the advanced TStart.
            renderFrame(time.t);
            moved = writeEncoderFrame(pipeline.encoder, frameBuffer.data());
        }
        if (moved.end != FrameMove::DONE) {
            endWith(result, moved);
            return result;
        }
        result.framesWritten += 1;
        showProgress(progress, time.Frame);

        const bool done = captureLimitReached(clock) || result.framesWritten >= range.count;
        if (range.showFrames) std::printf(".");
        if (done) return result;   // the last frame is not swapped

        swapFrame(renderer.context);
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

Problem finishFramePipeline(FramePipeline& pipeline, CaptureResult& capture, bool keep)
{
    // A video that misses part of a frame is no video of the capture: the
    // encoder is not left to finish it.
    const bool cut = capture.end == CaptureEnd::INTERRUPTED && !wholeFramesWritten(capture);
    if (capture.end == CaptureEnd::WORKER_FAILED || capture.end == CaptureEnd::STALLED || cut) {
        abandonFramePipeline(pipeline);
        return {};
    }
    stopRenderWorkers(pipeline.workers);
    // An encoder that stopped taking frames may still have finished a video
    // of what it took: that is no video of the capture.
    Problem problem = closeEncoderPipe(pipeline.encoder, keep && capture.end != CaptureEnd::ENCODER_FAILED);
    if (pipeline.encoder.stalled && capture.end == CaptureEnd::INTERRUPTED) {
        capture.problem = problem;
        capture.encoderEnded = true;
        return {};
    }
    return problem;
}

Problem captureFailure(const CaptureResult& capture, const Problem& encoder, const std::string& encoderSaid)
{
    const std::string frames = std::to_string(capture.framesWritten) + " frames";
    const std::string told = encoderSaid.empty() ? "" : ": " + encoderSaid;
    if (capture.end == CaptureEnd::WORKER_FAILED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written"};
    if (capture.end == CaptureEnd::STALLED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written" +
                       (capture.encoderEnded ? told : "")};
    if (capture.end == CaptureEnd::ENCODER_FAILED)
        return Problem{"the encoder stopped taking frames after " + frames + " (" + capture.problem.what + "; " +
                       (encoder ? encoder.what : "ffmpeg exited with status 0") + ")" + told};
    if (encoder) return Problem{"the encoder failed after " + frames + ": " + encoder.what + told};
    return {};
}
