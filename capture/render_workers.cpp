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
#include "picture_format.h"

extern char** environ;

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

// Reads exactly `size` bytes unless the pipe ends first; returns the count.
size_t readFully(int fd, unsigned char* into, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, into + got, size - got);
        if (n > 0) got += size_t(n);
        else if (n == 0 || errno != EINTR) break;
    }
    return got;
}

// After a worker's pipe ended: waits for it and says what became of it.
std::string endedWorker(RenderWorkers& workers, int index)
{
    const int status = waitForChild(workers.pids[index]);
    workers.pids[index] = 0;
    const std::string name = renderWorkerName(index, workers.count);
    const std::string exit = describeChildExit(name, status);
    return exit.empty() ? name + " ended before its last frame" : exit;
}

// The rest of a worker's pipe, up to its end: the worker's own account of
// its failure.
std::string readToEnd(int fd)
{
    std::string text;
    char part[4096];
    for (;;) {
        const ssize_t n = read(fd, part, sizeof part);
        if (n > 0) text.append(part, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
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
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    if (!std::getenv("LP_NUM_THREADS")) environment.push_back("LP_NUM_THREADS=0");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    for (int k = 0; k < count; ++k) {
        std::vector<std::string> args = {path, std::to_string(k + 1), std::to_string(count),
                                         std::to_string(firstFrame), std::to_string(lastFrame)};
        if (!(size == FrameSize{})) {
            args.push_back("--size");
            args.push_back(size.text());
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        int ends[2];
        int error = pipe2(ends, O_CLOEXEC) == 0 ? 0 : errno;
        if (error == 0) {
            // A bigger pipe takes a frame in fewer pieces.
            fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
            ChildStart start;
            start.program = path.c_str();
            start.argv = argv.data();
            start.envp = envp.data();
            start.stdoutFd = ends[1];
            error = startChild(start, workers.pids[k]);
            close(ends[1]);
            workers.frameFds[k] = ends[0];
            if (error != 0) close(ends[0]);
        }
        if (error != 0) {
            workers.pids[k] = 0;
            workers.frameFds[k] = -1;
            stopRenderWorkers(workers);
            return Problem{"cannot start " + renderWorkerName(k, count) + " (" + path + "): " + std::strerror(error)};
        }
    }
    return {};
}

Problem awaitRenderWorkers(RenderWorkers& workers)
{
    for (int k = 0; k < workers.count; ++k) {
        unsigned char ready = 0;
        const size_t got = readFully(workers.frameFds[k], &ready, 1);
        if (got == 1 && ready == RENDER_WORKER_READY) continue;
        Problem problem;
        if (got == 1 && ready == RENDER_WORKER_FAILED)
            problem.what = readToEnd(workers.frameFds[k]);
        else
            problem.what = endedWorker(workers, k) + " before its first frame";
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
        killChild(workers.pids[k]);
    }
    for (int k = 0; k < workers.count; ++k) {
        if (workers.pids[k] > 0) waitForChild(workers.pids[k]);
        workers.pids[k] = 0;
    }
    workers.count = 0;
}
