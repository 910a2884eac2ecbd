/*
 * Drives a capture from its first frame to the finished videos. startFramePipeline brings up
 * workers and encoders, captureFrames moves frames into the encoders one by one, and
 * finishFramePipeline ends the children and decides whether the videos are put in place.
 * CaptureResult carries the outcome between these steps: endWith records why a frame did not go
 * in, finishFramePipeline chooses by it between abandoning and finishing, and captureFailure words
 * the message. Frame times come from stepping a FrameClock from the start, so lastFrameOf and
 * captureFrames have to step it alike.
 */
#include "capture_loop.h"

#include <cstdio>

#include "frame_render.h"
#include "status_line.h"
#include "scope_exit.h"
#include "interrupts.h"
#include "terminal.h"

// Steps a fresh clock until the frame limit or the count is reached. For first 10 and count 3 it
// returns 12, as 12 + 1 - 10 = 3. If the limit comes before `first`, the result is smaller than
// `first`.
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
    // Has to come first: glGetString needs a current graphics context.
    if (Problem problem = openSceneRenderer(renderer.scene, size)) return problem;
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString can return null, from which a std::string must not be made. renderWorkerCount
    // below gets the raw pointer, null included.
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
    // Takes the problem out of `moved`, which the caller must not read for it afterwards. Call
    // this only for a move that is not DONE: the last branch below would call that ENCODER_FAILED.
    result.problem = std::move(moved.problem);
    result.cutBytes = moved.bytes;
    result.encoderEnded = moved.end == FrameMove::ENCODER_STALLED;
    result.encoder = moved.encoder;
    const bool stalled = moved.end == FrameMove::SOURCE_STALLED || moved.end == FrameMove::ENCODER_STALLED;
    // The same stall counts as an interruption once a signal has arrived, and as a failure of its
    // own without one.
    if (stalled) result.end = interruptSignal() != 0 ? CaptureEnd::INTERRUPTED : CaptureEnd::STALLED;
    else if (moved.end == FrameMove::SOURCE_ENDED) result.end = CaptureEnd::WORKER_FAILED;
    else result.end = CaptureEnd::ENCODER_FAILED;
}

}  // namespace

Problem startFramePipeline(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureRange& range,
                           const EncoderOutput& output, const EncoderOutput* web)
{
    const int workerCount = renderer.workerCount;
    // Clears what an earlier capture left, withWeb included, which the later steps rely on to know
    // whether there is a second encoder.
    pipeline = FramePipeline{};
    // The workers make their graphics contexts while the encoders start.
    if (workerCount > 1) {
        if (Problem problem =
                startRenderWorkers(pipeline.workers, workerCount, output.size, range.first, lastFrameOf(range)))
            return problem;
    }
    Problem problem = openEncoderPipe(pipeline.encoder, output);
    if (!problem && web) {
        pipeline.withWeb = true;
        // Only the capture's encoder is ended here; the block below stops the workers for a
        // failure of either encoder.
        if ((problem = openEncoderPipe(pipeline.web, *web))) abandonEncoderPipe(pipeline.encoder);
    }
    if (problem) {
        stopRenderWorkers(pipeline.workers);
        return problem;
    }
    // Waited for last, so that the workers' start-up overlaps with that of the encoders. On
    // failure the web pipe is abandoned even if it was never opened.
    if ((problem = awaitRenderWorkers(pipeline.workers))) {
        abandonEncoderPipe(pipeline.encoder);
        abandonEncoderPipe(pipeline.web);
        return problem;
    }
    return {};
}

void abandonFramePipeline(FramePipeline& pipeline)
{
    stopRenderWorkers(pipeline.workers);
    abandonEncoderPipe(pipeline.encoder);
    abandonEncoderPipe(pipeline.web);
}

CaptureResult captureFrames(FramePipeline& pipeline, FrameRenderer& renderer, const CaptureRange& range)
{
    FrameClock clock;
    // Brings the clock to the range's start without drawing. With first 10 it steps ten times,
    // through frames 0 to 9, and the loop's first step gives frame 10.
    for (int frame = 0; frame < range.first; ++frame) beginFrame(clock);
    CaptureResult result;
    if (range.showFrames) std::printf("Video capture started.\n");
    RenderWorkers& workers = pipeline.workers;
    StatusLine progress;
    if (range.showStatus) startStatusLine(progress, {range.first, lastFrameOf(range)});
    // Ends the status line on each of the returns below.
    ScopeExit endProgress([&] { endStatusLine(progress); });

    for (;;) {
        const FrameTime time = beginFrame(clock);
        if (range.showFrames) {
            std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame,
                        time.t);
            std::printf("\n");
        }

        MovedFrame moved;
        EncoderPipe* web = pipeline.withWeb ? &pipeline.web : nullptr;
        if (workers.count > 0) {
            // One call serves both encoders; a null `web` means there is only the capture's.
            moved = moveWorkerFrame(workers, time.Frame, pipeline.encoder, web);
        } else {
            // The shader gets this frame's own time, not the advanced TStart.
            SceneRenderer& scene = renderer.scene;
            renderFrame(scene, time.t);
            if (range.digestFirstFrame && result.framesWritten == 0) result.firstFrameDigest = frameDigest(scene);
            moved = writeEncoderFrame(pipeline.encoder, scene.frame.data());
            // The web encoder gets the frame only after the capture's took it whole. If this
            // second write fails, the capture's encoder holds one frame more than framesWritten
            // counts.
            if (moved.end == FrameMove::DONE && web) moved = writeEncoderFrame(*web, scene.frame.data());
        }
        if (moved.end != FrameMove::DONE) {
            endWith(result, moved);
            return result;
        }
        result.framesWritten += 1;
        showStatus(progress, time.Frame);

        // Tested before Escape and the signal, so a request that arrives during the last frame
        // still leaves the end as FRAME_LIMIT.
        const bool done = captureLimitReached(clock) || result.framesWritten >= range.count;
        if (range.showFrames) std::printf(".");
        if (done) return result;   // the last frame is not swapped

        swapFrame(renderer.scene.context);
        // Both requests are looked at only after a frame went in whole, so the videos can still be
        // finished. Escape wins if both have come.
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

// finishFramePipeline makes these same calls again later, so they have to bear being repeated.
void endFrameInput(FramePipeline& pipeline)
{
    stopRenderWorkers(pipeline.workers);
    endEncoderInput(pipeline.encoder);
    if (pipeline.withWeb) endEncoderInput(pipeline.web);
}

EncodersEnd finishFramePipeline(FramePipeline& pipeline, CaptureResult& capture, bool keep)
{
    // The capture's encoder, then the web stream's when there is one.
    EncoderPipe* const encoders[] = {&pipeline.encoder, &pipeline.web};
    const int count = pipeline.withWeb ? 2 : 1;
    const int given = capture.encoder == VideoStream::WEB ? 1 : 0;   // the one the capture ended with
    EncodersEnd end;
    // A video that misses part of a frame is no video of the capture: the
    // encoders are not left to finish it.
    const bool cut = capture.end == CaptureEnd::INTERRUPTED && !wholeFramesWritten(capture);
    // These ends leave end.problem empty, since the cause is already in capture.problem. Only the
    // last line of the encoder concerned is passed on.
    if (capture.end == CaptureEnd::WORKER_FAILED || capture.end == CaptureEnd::STALLED || cut) {
        abandonFramePipeline(pipeline);
        end.stream = capture.encoder;
        end.lastLine = encoders[given]->lastLine;
        return end;
    }
    stopRenderWorkers(pipeline.workers);
    // Both inputs are closed before either encoder is waited for; otherwise the second would start
    // finishing only after the first had exited.
    for (int k = 0; k < count; ++k) endEncoderInput(*encoders[k]);
    // Runs on each return below, also after the videos were kept, so it may remove only what was
    // not put in place.
    ScopeExit discard([&] {
        for (int k = 0; k < count; ++k) discardEncoderVideo(*encoders[k]);
    });
    Problem problems[2];
    // Each encoder is waited for even if the one before it failed, so no child is left running.
    for (int k = 0; k < count; ++k) problems[k] = finishEncoderPipe(*encoders[k]);
    // An encoder that stopped taking frames may still have finished a video
    // of what it took: that is no video of the capture.
    int failed = capture.end == CaptureEnd::ENCODER_FAILED ? given : -1;
    // The lowest index wins, so the capture's encoder is named before the web stream's. After
    // ENCODER_FAILED `failed` is already set: this loop and the next are skipped, and nothing is
    // kept.
    for (int k = 0; k < count && failed < 0; ++k)
        if (problems[k]) failed = k;
    for (int k = 0; k < count && failed < 0 && keep; ++k)
        if ((problems[k] = keepEncoderVideo(*encoders[k]))) failed = k;
    if (failed < 0) return end;
    end.problem = problems[failed];
    end.stream = encoders[failed]->output.stream;
    end.lastLine = encoders[failed]->lastLine;
    // The stall moves into `capture`, and the empty result makes captureFailure report nothing.
    // encoderEnded also turns wholeFramesWritten false for the caller.
    if (encoders[failed]->stalled && capture.end == CaptureEnd::INTERRUPTED) {
        capture.problem = end.problem;
        capture.encoderEnded = true;
        capture.encoder = end.stream;
        return {};
    }
    return end;
}

// The capture's own end is looked at before the encoders' problem, which is empty for abandoned
// encoders and may be empty after ENCODER_FAILED.
Problem captureFailure(const CaptureResult& capture, const EncodersEnd& encoders)
{
    const std::string frames = std::to_string(capture.framesWritten) + " frames";
    const std::string told = encoders.lastLine.empty() ? "" : ": " + encoders.lastLine;
    const std::string encoder = encoders.stream == VideoStream::WEB ? "the web encoder" : "the encoder";
    if (capture.end == CaptureEnd::WORKER_FAILED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written"};
    // The encoder's last line is added only if the encoder was what stalled; for a worker it would
    // mislead.
    if (capture.end == CaptureEnd::STALLED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written" +
                       (capture.encoderEnded ? told : "")};
    if (capture.end == CaptureEnd::ENCODER_FAILED)
        return Problem{encoder + " stopped taking frames after " + frames + " (" + capture.problem.what + "; " +
                       (encoders.problem ? encoders.problem.what : "ffmpeg exited with status 0") + ")" + told};
    // Reached after the frame limit, Escape or an interrupt, when the frames went in but a video
    // could not be finished or put in place.
    if (encoders.problem) return Problem{encoder + " failed after " + frames + ": " + encoders.problem.what + told};
    return {};
}
