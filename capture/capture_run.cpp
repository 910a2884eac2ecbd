#include "capture_run.h"

#include <algorithm>
#include <cstdio>

#include "frame_clock.h"
#include "interrupts.h"
#include "machine_reading.h"
#include "render_workers.h"
#include "scope_exit.h"
#include "status_line.h"
#include "terminal.h"

bool wholeFramesWritten(const CaptureRunEnd& end)
{
    return end.cutBytes == 0 && !end.encoderEnded;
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
    const FrameRange& frames = job.frames;
    // The workers make their graphics contexts while the encoders start.
    if (renderer.plan.workers > 1) {
        if (Problem problem = startRenderWorkers(pipeline.workers, renderer.plan.workers, renderer.scene.size,
                                                 frames.first, frames.last))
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
                buildProgramsOfFrames(const_cast<SceneRenderer&>(renderer.scene), frames.first, frames.last)) {
            abandonFramePipeline(pipeline);
            return problem;
        }
    if (Problem problem = awaitRenderWorkers(pipeline.workers)) {
        abandonFramePipeline(pipeline);
        return problem;
    }
    return {};
}

// How the frames end on a frame that did not go into the encoders whole,
// after `written` frames.
CaptureRunEnd endOnFrame(MovedFrame& moved, int written)
{
    CaptureRunEnd end;
    end.framesWritten = written;
    end.child = std::move(moved.problem);
    end.cutBytes = moved.bytes;
    end.encoderEnded = moved.end == FrameMove::ENCODER_STALLED;
    end.encoder = moved.encoder;
    const bool stalled = moved.end == FrameMove::SOURCE_STALLED || moved.end == FrameMove::ENCODER_STALLED;
    if (stalled) end.frames = interruptSignal() != 0 ? FramesEnd::INTERRUPTED : FramesEnd::STALLED;
    else if (moved.end == FrameMove::SOURCE_ENDED) end.frames = FramesEnd::WORKER_FAILED;
    else end.frames = FramesEnd::ENCODER_FAILED;
    return end;
}

// Moves frame `time` into the encoders: from the worker that renders it, or
// rendered here (with the shader at the frame's own time, not the advanced
// TStart), its digest kept in `firstDigest` where it is the first and the
// job asks.
MovedFrame writeFrame(FramePipeline& pipeline, FrameRenderer& renderer, const FrameTime& time, bool digest,
                      std::string& firstDigest)
{
    if (pipeline.workers.count > 0) return moveWorkerFrame(pipeline.workers, time.Frame, pipeline.all());
    SceneRenderer& scene = renderer.scene;
    if (Problem problem = renderFrame(scene, time.t)) return {FrameMove::SOURCE_ENDED, 0, problem};
    if (digest) firstDigest = frameDigest(scene);
    return writeEncoderFrame(pipeline.all(), scene.frame.data());
}

// The frame loop: renders and writes frames until the range's end, Escape,
// an interrupt or a failure.
CaptureRunEnd captureFrames(FramePipeline& pipeline, FrameRenderer& renderer, const CaptureJob& job)
{
    const FrameRange& frames = job.frames;
    FrameClock clock = clockAt(frames.first);
    CaptureRunEnd end;
    if (job.showFrames) std::printf("Video capture started.\n");
    StatusLine status;
    if (job.showStatus) startStatusLine(status, frames, renderer.plan.cores);
    ScopeExit endStatus([&] { endStatusLine(status); });
    for (;;) {
        const FrameTime time = beginFrame(clock);
        if (job.showFrames) {
            std::printf("TStart, OldTStart, Frame, t: %lf, %d, %d, %d", time.TStart, time.OldTStart, time.Frame,
                        time.t);
            std::printf("\n");
        }
        const bool digest = job.digestFirstFrame && end.framesWritten == 0;
        MovedFrame moved = writeFrame(pipeline, renderer, time, digest, end.firstFrameDigest);
        if (moved.end != FrameMove::DONE) {
            CaptureRunEnd failed = endOnFrame(moved, end.framesWritten);
            failed.firstFrameDigest = end.firstFrameDigest;
            return failed;
        }
        end.framesWritten += 1;
        showStatus(status, time.Frame);
        if (job.showFrames) std::printf(".");
        if (time.Frame == frames.last) return end;   // the last frame is not swapped

        swapFrame(renderer.scene.context);
        if (job.readsEscape && escapePressed()) {
            end.frames = FramesEnd::ESCAPE;
            return end;
        }
        if (interruptSignal() != 0) {
            end.frames = FramesEnd::INTERRUPTED;
            return end;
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
EncodersEnd finishFramePipeline(FramePipeline& pipeline, const CaptureRunEnd& frames, bool keep)
{
    // The encoder the frames ended on, if they ended on one.
    int endedOn = 0;
    for (int k = 0; k < pipeline.count; ++k)
        if (pipeline.encoders[k].output.stream == frames.encoder) endedOn = k;
    stopRenderWorkers(pipeline.workers);
    EncodersEnd end;
    const bool cut = frames.frames == FramesEnd::INTERRUPTED && !wholeFramesWritten(frames);
    if (frames.frames == FramesEnd::WORKER_FAILED || frames.frames == FramesEnd::STALLED || cut) {
        for (int k = 0; k < pipeline.count; ++k) abandonFileChild(pipeline.encoders[k].child);
        end.stream = frames.encoder;
        end.lastLine = lastLine(pipeline.encoders[endedOn].child.messages.tail);
        return end;
    }
    // An encoder that stopped taking frames may still have finished a video
    // of what it took: that is no video of the run.
    const bool stoppedTaking = frames.frames == FramesEnd::ENCODER_FAILED;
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
Problem captureFailure(const CaptureRunEnd& capture, const EncodersEnd& encoders, const std::string& memory)
{
    const std::string frames = std::to_string(capture.framesWritten) + " frames";
    const std::string lastWords = encoders.lastLine.empty() ? "" : ": " + encoders.lastLine;
    const std::string encoder = encoders.stream == VideoStream::WEB ? "the web encoder" : "the encoder";
    if (encoders.killedForMemory && capture.frames != FramesEnd::WORKER_FAILED && capture.frames != FramesEnd::STALLED)
        return Problem{encoder + " was killed for memory after " + frames +
                       " by the kernel's out-of-memory killer (" + memory + "); no video was written"};
    if (capture.frames == FramesEnd::WORKER_FAILED)
        return Problem{capture.child.what + " after " + frames + "; no video was written"};
    if (capture.frames == FramesEnd::STALLED)
        return Problem{capture.child.what + " after " + frames + "; no video was written" +
                       (capture.encoderEnded ? lastWords : "")};
    if (capture.frames == FramesEnd::ENCODER_FAILED)
        return Problem{encoder + " stopped taking frames after " + frames + " (" + capture.child.what + "; " +
                       (encoders.problem ? encoders.problem.what : "ffmpeg exited with status 0") + ")" + lastWords};
    if (encoders.problem) return Problem{encoder + " failed after " + frames + ": " + encoders.problem.what + lastWords};
    return {};
}

}  // namespace

CaptureRunEnd runCapture(FrameRenderer& renderer, const CaptureJob& job)
{
    if (job.readsEscape) beginKeyboard();
    ScopeExit keyboard([&] {
        if (job.readsEscape) endKeyboard();
    });
    CaptureRunEnd before;
    before.beforeFrames = true;
    FramePipeline pipeline;
    if ((before.failure = startFramePipeline(pipeline, renderer, job))) return before;
    ScopeExit abandon([&] { abandonFramePipeline(pipeline); });
    if (job.whileStarting)
        if ((before.failure = job.whileStarting())) return before;
    if (interruptSignal() != 0) return before;

    CaptureRunEnd end = captureFrames(pipeline, renderer, job);
    abandon.armed = false;
    end.whole = end.frames == FramesEnd::FRAME_LIMIT && end.framesWritten == job.frames.count();
    if (end.whole && job.whileFinishing) {
        stopRenderWorkers(pipeline.workers);
        for (int k = 0; k < pipeline.count; ++k) endFileChildInput(pipeline.encoders[k].child);
        job.whileFinishing(end.firstFrameDigest);
    }
    const bool keep = job.keepWhatEndsEarly || end.whole;
    EncodersEnd encoders = finishFramePipeline(pipeline, end, keep);
    if (encoders.stalled && end.frames == FramesEnd::INTERRUPTED) {
        // An encoder that stalled while it finished its video after the
        // request to stop ends the interrupted run, and made no video.
        end.child = encoders.problem;
        end.encoderEnded = true;
        end.encoder = encoders.stream;
        encoders = {};
    }
    end.failure = captureFailure(end, encoders, memoryWords(renderer.plan));
    end.kept = !end.failure && keep && wholeFramesWritten(end) && end.frames != FramesEnd::ENCODER_FAILED;
    return end;
}
