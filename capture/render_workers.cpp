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

namespace {

// The worker program in the folder of the running program.
std::string workerPath()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return RENDER_WORKER_PROGRAM;
    std::string self(path.data(), size_t(length));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    // Installed: bin/PROGRAM and libexec/mirasynth/WORKER; built: side by side.
    const std::string installed = folder + "../" + RENDER_WORKER_FOLDER + "/" + RENDER_WORKER_PROGRAM;
    if (access(installed.c_str(), X_OK) == 0) return installed;
    return folder + RENDER_WORKER_PROGRAM;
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
    const char* text = std::getenv(RENDER_WORKERS_SETTING);
    if (!text) return {};
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value < 1 || value > MAX_RENDER_WORKERS) {
        return Problem{std::string(RENDER_WORKERS_SETTING) + " must be a whole number from 1 to " +
                       std::to_string(MAX_RENDER_WORKERS) + ", not \"" + text + "\""};
    }
    setting = int(value);
    return {};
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
        unsigned char ready = 0;
        const size_t got = readUpTo(workers.frameFds[k], &ready, 1);
        if (got == 1 && ready == RENDER_WORKER_READY) continue;
        Problem problem;
        if (got == 1 && ready == RENDER_WORKER_FAILED) {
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

FrameHandOver moveWorkerFrame(RenderWorkers& workers, int frame, EncoderPipe& encoder, Problem& problem)
{
    const int k = (frame - workers.firstFrame) % workers.count;
    MovedFrame moved = moveEncoderFrame(encoder, workers.frameFds[k]);
    if (moved.problem) {
        problem = moved.problem;
        return FrameHandOver::ENCODER_FAILED;
    }
    if (moved.bytes == workers.size.bytes()) return FrameHandOver::DONE;
    problem = Problem{endedWorker(workers, k)};
    return FrameHandOver::WORKER_ENDED;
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
