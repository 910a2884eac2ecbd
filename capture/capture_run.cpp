#include "capture_run.h"

#include <algorithm>
#include <cstdio>

#include "graphics_context.h"
#include "interrupts.h"
#include "scope_exit.h"
#include "status_line.h"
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

Problem openFrameRenderer(FrameRenderer& renderer, PlanNeeds needs)
{
    if (Problem problem = openSceneRenderer(renderer.scene, needs.size)) return problem;
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer.name = name ? name : "";
    needs.softwareRenderer = isSoftwareRenderer(name);
    renderer.plan = planRun(readMachine(), needs);
    return planRefusal(renderer.plan, needs);
}

std::string planVersionLine(PlanNeeds needs)
{
    GraphicsContext context;
    if (Problem problem = openGraphicsContext(context, FrameSize{64, 64})) return "plan: " + problem.what + "\n";
    needs.softwareRenderer = isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const RunPlan plan = planRun(readMachine(), needs);
    if (Problem refusal = planRefusal(plan, needs)) return "plan: refused: " + refusal.what + "\n";
    return "plan: " + planText(plan, needs) + "\n";
}

std::string renderersText(const FrameRenderer& renderer)
{
    return std::to_string(renderer.plan.workers) +
           (renderer.plan.workers > 1 ? " render workers" : " render process (this one)");
}

bool wholeFramesWritten(const CaptureResult& capture)
{
    return capture.cutBytes == 0 && !capture.encoderEnded;
}

namespace {

// What renders the frames and what encodes them: an encoder for each of the
// job's outputs, in their order.
struct FramePipeline {
    // The out-of-memory killer's counts before anything started.
    OomKills oomKills = readOomKills();
    RenderWorkers workers;   // none: the frames are rendered by this process
    EncoderPipe encoders[MAX_ENCODERS];
    EncoderPipe* streams[MAX_ENCODERS] = {};   // each of them, in order, as the frame moves take them
    int count = 0;

    std::span<EncoderPipe* const> all() const { return {streams, size_t(count)}; }
};

// Ends at once what startFramePipeline started: the workers, and the
// encoders with their unfinished videos.
void abandonFramePipeline(FramePipeline& pipeline)
{
    stopRenderWorkers(pipeline.workers);
    for (int k = 0; k < pipeline.count; ++k) abandonFileChild(pipeline.encoders[k].child);
}

// Starts what a run of `job` needs before its first frame: the renderer's
// render workers (none for 1), an encoder for each output, and waits until
// the workers are ready. On failure ends what it started.
Problem startFramePipeline(FramePipeline& pipeline, const FrameRenderer& renderer, const CaptureJob& job)
{
    const CaptureRange& range = job.range;
    // The workers make their graphics contexts while the encoders start.
    if (renderer.plan.workers > 1) {
        if (Problem problem = startRenderWorkers(pipeline.workers, renderer.plan.workers, renderer.scene.size,
                                                 range.first, lastFrameOf(range)))
            return problem;
        pipeline.workers.oomKills = pipeline.oomKills;
        pipeline.workers.memoryWords = memoryWords(renderer.plan);
    }
    for (EncoderOutput output : job.outputs) {
        // Each encoder runs the plan's threads unless the job names its own.
        if (output.threads == 0) output.threads = renderer.plan.encoderThreads;
        EncoderPipe& encoder = pipeline.encoders[pipeline.count];
        if (Problem problem = openEncoderPipe(encoder, output)) {
            abandonFramePipeline(pipeline);
            return problem;
        }
        pipeline.streams[pipeline.count++] = &encoder;
    }
    // Where this process draws the frames, their programs are built while
    // the encoders start.
    if (renderer.plan.workers <= 1)
        if (Problem problem =
                buildProgramsOfFrames(const_cast<SceneRenderer&>(renderer.scene), range.first, lastFrameOf(range))) {
            abandonFramePipeline(pipeline);
            return problem;
        }
    if (Problem problem = awaitRenderWorkers(pipeline.workers)) {
        abandonFramePipeline(pipeline);
        return problem;
    }
    return {};
}

// How the frames end on a frame that did not go into the encoders whole.
void endOnFrame(CaptureResult& result, MovedFrame& moved)
{
    result.problem = std::move(moved.problem);
    result.cutBytes = moved.bytes;
    result.encoderEnded = moved.end == FrameMove::ENCODER_STALLED;
    result.encoder = moved.encoder;
    const bool stalled = moved.end == FrameMove::SOURCE_STALLED || moved.end == FrameMove::ENCODER_STALLED;
    if (stalled) result.end = interruptSignal() != 0 ? CaptureEnd::INTERRUPTED : CaptureEnd::STALLED;
    else if (moved.end == FrameMove::SOURCE_ENDED) result.end = CaptureEnd::WORKER_FAILED;
    else result.end = CaptureEnd::ENCODER_FAILED;
}

// The frame loop: renders and writes frames until the range's end, the
// frame limit, Escape, an interrupt or a failure.
CaptureResult captureFrames(FramePipeline& pipeline, FrameRenderer& renderer, const CaptureJob& job)
{
    const CaptureRange& range = job.range;
    FrameClock clock;
    for (int frame = 0; frame < range.first; ++frame) beginFrame(clock);
    CaptureResult result;
    if (range.showFrames) std::printf("Video capture started.\n");
    RenderWorkers& workers = pipeline.workers;
    StatusLine status;
    if (range.showStatus) startStatusLine(status, {range.first, lastFrameOf(range)}, renderer.plan.cores);
    ScopeExit endStatus([&] { endStatusLine(status); });

    for (;;) {
        const FrameTime time = beginFrame(clock);
        if (range.showFrames) {
            std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame,
                        time.t);
            std::printf("\n");
        }

        MovedFrame moved;
        if (workers.count > 0) {
            moved = moveWorkerFrame(workers, time.Frame, pipeline.all());
        } else {
            // The shader gets this frame's own time, not the advanced TStart.
            SceneRenderer& scene = renderer.scene;
            if ((result.problem = renderFrame(scene, time.t))) {
                result.end = CaptureEnd::WORKER_FAILED;
                return result;
            }
            if (job.digestFirstFrame && result.framesWritten == 0) result.firstFrameDigest = frameDigest(scene);
            moved = writeEncoderFrame(pipeline.all(), scene.frame.data());
        }
        if (moved.end != FrameMove::DONE) {
            endOnFrame(result, moved);
            return result;
        }
        result.framesWritten += 1;
        showStatus(status, time.Frame);

        const bool done = captureLimitReached(clock) || result.framesWritten >= range.count;
        if (range.showFrames) std::printf(".");
        if (done) return result;   // the last frame is not swapped

        swapFrame(renderer.scene.context);
        if (job.readsEscape && escapePressed()) {
            result.end = CaptureEnd::ESCAPE;
            return result;
        }
        if (interruptSignal() != 0) {
            result.end = CaptureEnd::INTERRUPTED;
            return result;
        }
    }
}

// What became of the encoders at the end of a run: the encoder to speak of
// (the one that stopped taking frames, else the first that failed), its
// Problem, its stream and its last line, and whether it stalled.
struct EncodersEnd {
    Problem problem;
    VideoStream stream = VideoStream::CAPTURE;
    std::string lastLine;
    bool stalled = false;
    bool killedForMemory = false;   // the out-of-memory killer ended it
};

// Ends the pipeline after the frames: the workers are stopped (frames they
// rendered ahead are dropped) and the encoders finish their videos side by
// side, put in place only with `keep`, frames that went in whole, and every
// encoder's video finished. A video that misses part of a frame, or whose
// worker or encoder failed on a frame, is no video of the run: the
// encoders are not left to finish it.
EncodersEnd finishFramePipeline(FramePipeline& pipeline, const CaptureResult& frames, bool keep)
{
    // The encoder the frames ended on, if they ended on one.
    int endedOn = 0;
    for (int k = 0; k < pipeline.count; ++k)
        if (pipeline.encoders[k].output.stream == frames.encoder) endedOn = k;
    stopRenderWorkers(pipeline.workers);
    EncodersEnd end;
    const bool cut = frames.end == CaptureEnd::INTERRUPTED && !wholeFramesWritten(frames);
    if (frames.end == CaptureEnd::WORKER_FAILED || frames.end == CaptureEnd::STALLED || cut) {
        for (int k = 0; k < pipeline.count; ++k) abandonFileChild(pipeline.encoders[k].child);
        end.stream = frames.encoder;
        end.lastLine = lastLine(pipeline.encoders[endedOn].child.messages.tail);
        return end;
    }
    // An encoder that stopped taking frames may still have finished a video
    // of what it took: that is no video of the run.
    const bool stoppedTaking = frames.end == CaptureEnd::ENCODER_FAILED;
    FileChild* children[MAX_ENCODERS];
    for (int k = 0; k < pipeline.count; ++k) children[k] = &pipeline.encoders[k].child;
    const FileChildrenEnd finished =
        finishFileChildren(std::span<FileChild* const>(children, size_t(pipeline.count)), keep && !stoppedTaking);
    const int speak = stoppedTaking ? endedOn : finished.failed;
    if (speak < 0) return end;
    const FileChildEnd& its = finished.children[size_t(speak)];
    const int status = pipeline.encoders[speak].child.child.status;
    return {its.problem, pipeline.encoders[speak].output.stream, its.lastLine, its.stalled,
            its.problem && killedForMemory(status, pipeline.oomKills)};
}

// What a run whose frames ended as `capture` and whose encoders ended as
// `encoders` failed of, if it failed; `memory` says what the run may use,
// for an encoder killed for memory.
Problem captureFailure(const CaptureResult& capture, const EncodersEnd& encoders, const std::string& memory)
{
    const std::string frames = std::to_string(capture.framesWritten) + " frames";
    const std::string lastWords = encoders.lastLine.empty() ? "" : ": " + encoders.lastLine;
    const std::string encoder = encoders.stream == VideoStream::WEB ? "the web encoder" : "the encoder";
    if (encoders.killedForMemory && capture.end != CaptureEnd::WORKER_FAILED && capture.end != CaptureEnd::STALLED)
        return Problem{encoder + " was killed for memory after " + frames +
                       " by the kernel's out-of-memory killer (" + memory + "); no video was written"};
    if (capture.end == CaptureEnd::WORKER_FAILED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written"};
    if (capture.end == CaptureEnd::STALLED)
        return Problem{capture.problem.what + " after " + frames + "; no video was written" +
                       (capture.encoderEnded ? lastWords : "")};
    if (capture.end == CaptureEnd::ENCODER_FAILED)
        return Problem{encoder + " stopped taking frames after " + frames + " (" + capture.problem.what + "; " +
                       (encoders.problem ? encoders.problem.what : "ffmpeg exited with status 0") + ")" + lastWords};
    if (encoders.problem) return Problem{encoder + " failed after " + frames + ": " + encoders.problem.what + lastWords};
    return {};
}

}  // namespace

CaptureOutcome runCapture(FrameRenderer& renderer, const CaptureJob& job)
{
    CaptureOutcome outcome;
    if (job.readsEscape) beginKeyboard();
    ScopeExit keyboard([&] {
        if (job.readsEscape) endKeyboard();
    });
    outcome.beforeFrames = true;
    FramePipeline pipeline;
    if ((outcome.failure = startFramePipeline(pipeline, renderer, job))) return outcome;
    ScopeExit abandon([&] { abandonFramePipeline(pipeline); });
    if (job.whileStarting)
        if ((outcome.failure = job.whileStarting())) return outcome;
    if (interruptSignal() != 0) return outcome;
    outcome.beforeFrames = false;

    CaptureResult frames = captureFrames(pipeline, renderer, job);
    abandon.armed = false;
    const int rangeFrames = lastFrameOf(job.range) - job.range.first + 1;
    outcome.whole = frames.end == CaptureEnd::FRAME_LIMIT && frames.framesWritten == rangeFrames;
    if (outcome.whole && job.whileFinishing) {
        stopRenderWorkers(pipeline.workers);
        for (int k = 0; k < pipeline.count; ++k) endFileChildInput(pipeline.encoders[k].child);
        job.whileFinishing(frames);
    }
    const bool keep = job.keepWhatEndsEarly || outcome.whole;
    EncodersEnd encoders = finishFramePipeline(pipeline, frames, keep);
    if (encoders.stalled && frames.end == CaptureEnd::INTERRUPTED) {
        // An encoder that stalled while it finished its video after the
        // request to stop ends the interrupted run, and made no video.
        frames.problem = encoders.problem;
        frames.encoderEnded = true;
        frames.encoder = encoders.stream;
        encoders = {};
    }
    outcome.failure = captureFailure(frames, encoders, memoryWords(renderer.plan));
    outcome.kept = !outcome.failure && keep && wholeFramesWritten(frames) && frames.end != CaptureEnd::ENCODER_FAILED;
    outcome.frames = frames;
    return outcome;
}
