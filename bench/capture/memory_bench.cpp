// memory_bench [--size WxH] [--web] [--encoder-threads N] --frames FIRST-LAST:
// what each process of the capture's frame pipeline holds at its peak. It
// runs capture_bench (from its own folder) with the same arguments, and
// MIRASYNTH_RENDER_WORKERS as this process's environment has it, and polls
// the peak resident size (VmHWM) of it and of every process below it every
// 20 ms until it ends; then it prints each kind's peak beside what the
// memory model (capture/memory_model.h) says of it:
//
//   1920x1080, 2 render workers, 3 encoder threads, frames 3720-3839
//   capture_bench     131 MiB
//   render worker     151 MiB   the most of 2; model 160 MiB
//   encoder          1002 MiB   model 1010 MiB
//
// A frame range of 120 frames or more lets x264's lookahead fill, as in a
// whole capture.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "interrupts.h"
#include "memory_model.h"
#include "process_memory.h"
#include "program_start.h"
#include "run_plan.h"
#include "segments.h"

namespace {

FrameSize size;
FrameRange frames = {-1, -1};
bool web = false;
int encoderThreads = 0;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    sizeOption(&size),
    {"--web", nullptr, nullptr, &web, "  --web        with the web stream's encoder too\n"},
    encoderThreadsOption(&encoderThreads),
};

const ProgramUsage USAGE = {
    "memory_bench",
    "usage: memory_bench [--size WxH] [--web] [--encoder-threads N] --frames FIRST-LAST\n"
    "Runs capture_bench with these arguments and prints the peak resident size\n"
    "of each of its processes (it, its render workers, its encoders) beside the\n"
    "memory model's figures. MIRASYNTH_RENDER_WORKERS sets the workers.\n",
    OPTIONS,
    "Exit status: 0 measured, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
};

// capture_bench, beside this program.
std::string benchPath()
{
    return programFolder() + "capture_bench";
}

double mib(uint64_t bytes)
{
    return double(bytes) / (1 << 20);
}

// The highest peak among the processes whose command holds `word` (and,
// with `without`, not that), and how many there were.
struct KindPeak {
    uint64_t peak = 0;
    int count = 0;
};
KindPeak peakOf(const std::vector<ProcessPeak>& peaks, const std::string& word, const std::string& without = "")
{
    KindPeak kind;
    for (const ProcessPeak& process : peaks) {
        if (process.command.find(word) == std::string::npos) continue;
        if (!without.empty() && process.command.find(without) != std::string::npos) continue;
        kind.peak = std::max(kind.peak, process.peak);
        kind.count += 1;
    }
    return kind;
}

int measure()
{
    Child bench;
    bench.args = {benchPath(), "--size", size.text(), "--frames",
                  frameRangeText(frames)};
    if (web) bench.args.push_back("--web");
    if (encoderThreads > 0) {
        bench.args.push_back("--encoder-threads");
        bench.args.push_back(std::to_string(encoderThreads));
    }
    bench.out.kind = StreamKind::PIPE;
    if (Problem problem = startChild(bench)) return reportProblem({"cannot run capture_bench: " + problem.what});

    std::vector<ProcessPeak> peaks;
    std::atomic<bool> ended{false};
    const pid_t top = bench.pid;
    std::thread poller([&] {
        while (!ended) {
            pollPeaks(top, peaks);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string said;
    char part[4096];
    for (ssize_t n; (n = read(bench.out.fd, part, sizeof part)) > 0;) said.append(part, size_t(n));
    close(bench.out.fd);
    const Problem problem = finishChild(bench);
    ended = true;
    poller.join();
    if (problem) return reportProblem(problem);

    // capture_bench's first line names the renderer and says the plan.
    const std::string plan = said.substr(0, said.find('\n'));
    std::printf("%s, frames %d-%d\n%s\n", size.text().c_str(), frames.first, frames.last, plan.c_str());
    const KindPeak host = peakOf(peaks, "capture_bench");
    const KindPeak workers = peakOf(peaks, "mirasynth-render-worker");
    const KindPeak encoder = peakOf(peaks, "ffmpeg", "_web.mp4");
    const KindPeak webEncoder = peakOf(peaks, "_web.mp4");
    const int threads = [&] {
        const size_t at = plan.find(" with ");
        return at == std::string::npos ? 1 : std::atoi(plan.c_str() + at + 6);
    }();
    std::printf("%-16s %7.0f MiB\n", "capture_bench", mib(host.peak));
    if (workers.count > 0)
        std::printf("%-16s %7.0f MiB   the most of %d; model %.0f MiB\n", "render worker", mib(workers.peak),
                    workers.count, mib(renderProcessBytes(size)));
    std::printf("%-16s %7.0f MiB   model %.0f MiB\n", "encoder", mib(encoder.peak),
                mib(encoderBytes(size, VideoStream::CAPTURE, threads)));
    if (web)
        std::printf("%-16s %7.0f MiB   model %.0f MiB\n", "web encoder", mib(webEncoder.peak),
                    mib(encoderBytes(size, VideoStream::WEB, threads)));
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    if (!operands.empty()) return refuseArguments(USAGE, unknownArgument(operands[0]));
    if (frames.first < 0) return refuseArguments(USAGE, "give --frames FIRST-LAST");
    return endProgram(measure());
}
