#include "render_workers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "descriptor_io.h"
#include "picture_format.h"
#include "program_options.h"
#include "progress_watch.h"

namespace {

// The worker program in the folder of the running program.
std::string workerPath()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return RENDER_WORKER_PROGRAM;
    std::string self(path.data(), size_t(length));
    return self.substr(0, self.rfind('/') + 1) + RENDER_WORKER_PROGRAM;
}

int coreCount()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// After a worker's pipe ended: waits for it and says what became of it.
std::string endedWorker(RenderWorkers& workers, int index)
{
    const Problem exit = finishChild(workers.children[index]);
    return exit ? exit.what : renderWorkerName(index, workers.count) + " ended before its last frame";
}

}  // namespace

std::string renderWorkerName(int index, int count)
{
    return "render worker " + std::to_string(index + 1) + " of " + std::to_string(count);
}

Problem readRenderWorkerSetting(int& setting)
{
    setting = 0;
    return readNumberSetting(RENDER_WORKERS_SETTING, 1, MAX_RENDER_WORKERS, setting);
}

int renderWorkerCount(int setting, const char* renderer)
{
    if (setting > 0) return setting;
    const bool software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    if (!software) return 1;
    const int cores = coreCount();
    return cores < 1 ? 1 : cores > MAX_RENDER_WORKERS ? MAX_RENDER_WORKERS : cores;
}

Problem startRenderWorkers(RenderWorkers& workers, int count, const FrameSize& size, int firstFrame, int lastFrame)
{
    workers = RenderWorkers{};
    for (int& fd : workers.frameFds) fd = -1;
    workers.count = count;
    workers.firstFrame = firstFrame;
    workers.size = size;

    const std::string path = workerPath();
    for (int k = 0; k < count; ++k) {
        Child& child = workers.children[k];
        child.args = {path, std::to_string(k + 1), std::to_string(count), std::to_string(firstFrame),
                      std::to_string(lastFrame)};
        if (!(size == FrameSize{})) {
            child.args.push_back("--size");
            child.args.push_back(size.text());
        }
        child.name = renderWorkerName(k, count);
        if (!std::getenv("LP_NUM_THREADS")) child.env = {"LP_NUM_THREADS=0"};
        child.out.kind = StreamKind::PIPE;
        if (Problem why = startChild(child)) {
            stopRenderWorkers(workers);
            return Problem{"cannot start " + renderWorkerName(k, count) + " (" + path + "): " + why.what};
        }
        workers.frameFds[k] = child.out.fd;
        // A bigger pipe takes a frame in fewer pieces.
        fcntl(workers.frameFds[k], F_SETPIPE_SZ, 1 << 20);
    }
    return {};
}

Problem awaitRenderWorkers(RenderWorkers& workers)
{
    for (int k = 0; k < workers.count; ++k) {
        ProgressWatch watch;
        watchChild(watch, workers.children[k].pid);
        unsigned char ready = 0;
        bool stalled = false;
        const size_t got = readWatched(watch, workers.frameFds[k], &ready, 1, stalled);
        if (got == 1 && ready == RENDER_WORKER_READY) continue;
        Problem problem;
        if (stalled) {
            problem.what = stalledText(watch, renderWorkerName(k, workers.count)) + " before its first frame";
        } else if (got == 1 && ready == RENDER_WORKER_FAILED) {
            (void)readAll(workers.frameFds[k], problem.what);
            while (!problem.what.empty() && (problem.what.back() == '\n' || problem.what.back() == ' '))
                problem.what.pop_back();
        } else {
            problem.what = endedWorker(workers, k) + " before its first frame";
        }
        stopRenderWorkers(workers);
        return problem;
    }
    return {};
}

MovedFrame moveWorkerFrame(RenderWorkers& workers, int frame, EncoderPipe& encoder)
{
    const int k = (frame - workers.firstFrame) % workers.count;
    MovedFrame moved = moveEncoderFrame(encoder, workers.frameFds[k], workers.children[k]);
    if (moved.end == FrameMove::SOURCE_ENDED) moved.problem = Problem{endedWorker(workers, k)};
    return moved;
}

void stopRenderWorkers(RenderWorkers& workers)
{
    for (int k = 0; k < workers.count; ++k) {
        if (workers.frameFds[k] >= 0) close(workers.frameFds[k]);
        workers.frameFds[k] = -1;
        killChild(workers.children[k].pid);
    }
    for (int k = 0; k < workers.count; ++k) (void)finishChild(workers.children[k]);
    workers.count = 0;
}
