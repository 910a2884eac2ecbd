#include "render_workers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "descriptor_io.h"
#include "frame_memory.h"
#include "frame_pipes.h"
#include "graphics_context.h"
#include "notices.h"
#include "picture_format.h"
#include "program_options.h"
#include "stall_watch.h"

std::vector<std::string> renderWorkerEnvironment()
{
    std::vector<std::string> env;
    if (!std::getenv("LP_NUM_THREADS")) env.push_back("LP_NUM_THREADS=0");
    // Drawing reads textures and writes a frame all over the worker's memory.
    // With these settings in the workers and the encoder, a part's frames
    // took 7 to 15 % less time in capture_bench; in the workers alone they
    // gave about 4 % of it.
    addFrameMemorySettings(env);
    return env;
}

namespace {

// The worker program in the folder of the running program.
std::string workerPath()
{
    const std::string folder = programFolder();
    if (folder.empty()) return RENDER_WORKER_PROGRAM;
    // Installed: bin/PROGRAM and libexec/mirasynth/WORKER; built: side by side.
    const std::string installed = folder + "../" + RENDER_WORKER_FOLDER + "/" + RENDER_WORKER_PROGRAM;
    if (access(installed.c_str(), X_OK) == 0) return installed;
    return folder + RENDER_WORKER_PROGRAM;
}

// What became of a worker whose pipe ended, and whether the out-of-memory
// killer ended it.
struct WorkerEnd {
    std::string what;
    bool forMemory = false;
};

// After a worker's pipe ended: waits for it and says what became of it.
WorkerEnd endedWorker(RenderWorkers& workers, int index)
{
    const Problem exit = finishChild(workers.workers[index].child);
    const std::string name = renderWorkerName(index, workers.count);
    if (exit && killedForMemory(workers.workers[index].child.status, workers.oomKills))
        return {name + " was killed for memory by the kernel's out-of-memory killer" +
                    (workers.memoryWords.empty() ? "" : " (" + workers.memoryWords + ")"),
                true};
    return {exit ? exit.what : name + " ended before its last frame"};
}

// Starts worker k (from 0) as worker k + 1 of the workers' count, with
// `first` as its FIRST: its first frame is first + k. Its earlier pipe, if
// it had one, is closed.
Problem startWorker(RenderWorkers& workers, int k, int first)
{
    RenderWorker& worker = workers.workers[k];
    if (worker.frameFd >= 0) close(worker.frameFd);
    worker.frameFd = -1;
    const std::string path = workerPath();
    Child& child = worker.child;
    child = Child{};
    child.args = {path, std::to_string(k + 1), std::to_string(workers.count), std::to_string(first),
                  std::to_string(workers.lastFrame)};
    if (!(workers.size == FrameSize{})) {
        child.args.push_back("--size");
        child.args.push_back(workers.size.text());
    }
    child.name = renderWorkerName(k, workers.count);
    child.env = renderWorkerEnvironment();
    child.out.kind = StreamKind::PIPE;
    if (Problem why = startChild(child))
        return Problem{"cannot start " + renderWorkerName(k, workers.count) + " (" + path + "): " + why.what};
    worker.frameFd = child.out.fd;
    enlargeFramePipe(worker.frameFd);
    return {};
}

// How a worker's start ended.
struct WorkerStart {
    enum {
        READY,     // it is ready, and has dropped the bytes asked for
        FAILED,    // it said what went wrong (the Problem)
        ENDED,     // it ended first (endedWorker says how)
        STALLED,   // it made no progress and was ended (the Problem)
    } state;
    Problem problem;
};

// Waits until worker k is ready to render (its first byte), then reads and
// drops the first `skip` bytes of its first frame, which the encoder
// already has from a worker before it.
WorkerStart awaitWorker(RenderWorkers& workers, int k, size_t skip)
{
    Problem problem;
    const int fd = workers.workers[k].frameFd;
    StallWatch watch;
    watchChild(watch, workers.workers[k].child.pid);
    unsigned char ready = 0;
    WatchedRead read = readWatched(watch, fd, &ready, 1);
    if (read.bytes == 1 && ready == RENDER_WORKER_FAILED) {
        (void)readAll(fd, problem.what);
        while (!problem.what.empty() && (problem.what.back() == '\n' || problem.what.back() == ' '))
            problem.what.pop_back();
        return {WorkerStart::FAILED, problem};
    }
    if (!read.stalled && ready != RENDER_WORKER_READY) return {WorkerStart::ENDED, {}};
    std::vector<unsigned char> dropped(skip < (size_t(1) << 20) ? skip : size_t(1) << 20);
    while (skip > 0 && !read.stalled) {
        const size_t part = skip < dropped.size() ? skip : dropped.size();
        read = readWatched(watch, fd, dropped.data(), part);
        skip -= read.bytes;
        if (read.bytes < part && !read.stalled) return {WorkerStart::ENDED, {}};
    }
    if (!read.stalled) return {WorkerStart::READY, {}};
    killChild(workers.workers[k].child.pid);
    return {WorkerStart::STALLED, Problem{stalledText(watch, renderWorkerName(k, workers.count))}};
}

// What became of a worker started again: ready (no Problem), or why it
// cannot go on, and whether that is a stall.
struct WorkerRestart {
    Problem problem;
    bool stalled = false;
};

// After worker k ended before it handed over all of frame `frame`, of which
// the encoder has `skip` bytes: starts it again with that frame as its first
// (say so in a notice), and drops those bytes; again if it ends again before
// then, up to MAX_WORKER_RESTARTS times in a run. The Problem says why it
// cannot go on: what became of it when it ended once more, or what went
// wrong.
WorkerRestart restartWorker(RenderWorkers& workers, int k, int frame, size_t skip)
{
    for (;;) {
        const WorkerEnd ended = endedWorker(workers, k);
        // Started again, it would hold as much as before.
        int& restarts = workers.workers[k].restarts;
        if (restarts == MAX_WORKER_RESTARTS || ended.forMemory) return {Problem{ended.what}};
        restarts += 1;
        passNotice(ended.what + " at frame " + std::to_string(frame) + "; started again (" +
                   std::to_string(restarts) + " of " + std::to_string(MAX_WORKER_RESTARTS) + ")");
        // Worker k renders the frames first + k, first + k + K, ...
        if (Problem problem = startWorker(workers, k, frame - k)) return {problem};
        const WorkerStart start = awaitWorker(workers, k, skip);
        switch (start.state) {
        case WorkerStart::READY:
            return {};
        case WorkerStart::ENDED:
            continue;
        case WorkerStart::STALLED:
            return {start.problem, true};
        case WorkerStart::FAILED:
            return {start.problem};
        }
    }
}

}  // namespace

int coreCount()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

std::string renderWorkerName(int index, int count)
{
    return "render worker " + std::to_string(index + 1) + " of " + std::to_string(count);
}

Problem readRenderWorkerSetting(int& setting)
{
    setting = 0;
    return readNumberSetting(RENDER_WORKERS_SETTING, 1, MAX_RENDER_WORKERS, setting);
}

Problem startRenderWorkers(RenderWorkers& workers, int count, const FrameSize& size, int firstFrame, int lastFrame)
{
    workers = RenderWorkers{};
    workers.count = count;
    workers.firstFrame = firstFrame;
    workers.lastFrame = lastFrame;
    workers.size = size;
    for (int k = 0; k < count; ++k) {
        if (Problem problem = startWorker(workers, k, firstFrame)) {
            stopRenderWorkers(workers);
            return problem;
        }
    }
    return {};
}

Problem awaitRenderWorkers(RenderWorkers& workers)
{
    for (int k = 0; k < workers.count; ++k) {
        const WorkerStart start = awaitWorker(workers, k, 0);
        if (start.state == WorkerStart::READY) continue;
        Problem problem = start.problem;
        if (start.state == WorkerStart::ENDED) problem.what = endedWorker(workers, k).what;
        if (start.state != WorkerStart::FAILED) problem.what += " before its first frame";
        stopRenderWorkers(workers);
        return problem;
    }
    return {};
}

MovedFrame moveWorkerFrame(RenderWorkers& workers, int frame, std::span<EncoderPipe* const> encoders)
{
    const int k = (frame - workers.firstFrame) % workers.count;
    MovedFrame moved;
    for (;;) {
        moved = moveEncoderFrame(encoders, workers.workers[k].frameFd, workers.workers[k].child, moved.bytes);
        if (moved.end != FrameMove::SOURCE_ENDED) return moved;
        const WorkerRestart restart = restartWorker(workers, k, frame, moved.bytes);
        if (!restart.problem) continue;
        moved.problem = restart.problem;
        if (restart.stalled) moved.end = FrameMove::SOURCE_STALLED;
        return moved;
    }
}

void stopRenderWorkers(RenderWorkers& workers)
{
    for (int k = 0; k < workers.count; ++k) {
        RenderWorker& worker = workers.workers[k];
        if (worker.frameFd >= 0) close(worker.frameFd);
        worker.frameFd = -1;
        killChild(worker.child.pid);
    }
    for (int k = 0; k < workers.count; ++k) (void)finishChild(workers.workers[k].child);
    workers.count = 0;
}
