// capture_bench [--web] FIRST COUNT: runs the capture's own frame pipeline
// (the render workers, or this process on a GPU, and the encoder with its
// exact command, with --web the web stream's encoder too) for COUNT frames
// from frame index FIRST, whose time is the running sum of the frames before
// it as in the capture. The encoders write into a temporary folder that is
// removed at the end. The time runs from the
// start of the workers to the encoder's exit, and the last line printed is
//
//   frames FIRST to LAST: S s, R frames/s
//
// Escape or Ctrl-C end it early, as they end a capture.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_run.h"
#include "frame_clock.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "program_start.h"
#include "segments.h"
#include "encoder_identity.h"
#include "renderer_fingerprint.h"
#include "stall_watch.h"
#include "render_workers.h"
#include "scope_exit.h"
#include "terminal.h"

namespace {

FrameSize size;
FrameRange frames = {-1, -1};   // first -1: not given
bool web = false;
int encoderThreads = 0;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    sizeOption(&size),
    encoderThreadsOption(&encoderThreads),
    {"--web", nullptr, nullptr, &web,
     "  --web        with the web stream's encoder too, as mirasynth-capture --web\n"},
};

const ProgramUsage USAGE = {
    "capture_bench",
    "usage: capture_bench [--size WxH] [--web] [--encoder-threads N] --frames FIRST-LAST\n"
    "       capture_bench [--size WxH] [--web] [--encoder-threads N] FIRST COUNT\n"
    "Times the capture's frame pipeline (render workers and encoder) for the\n"
    "frames FIRST to LAST (or COUNT frames from FIRST; 0 to 7292), at 1920x1080\n"
    "or the size asked for. The video goes to a temporary folder, removed at the end.\n"
    "MIRASYNTH_RENDER_WORKERS sets the number of render workers and\n"
    "MIRASYNTH_STALL_SECONDS how long one or the encoder may make no progress,\n"
    "as for mirasynth-capture.\n",
    OPTIONS,
    "Exit status: 0 measured, 1 failure (said on standard error), 2 wrong\n"
    "arguments; interrupted, it ends by the signal.\n",
    nullptr,
    [] { return graphicsVersions() + encoderVersionLines(); },
};

int bench(const FrameRange& range, const FrameSize& size)
{
    int setting = 0;
    if (Problem problem = readRenderWorkerSetting(setting)) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    needs.frames = range.count();
    needs.workerSetting = setting;
    needs.threadSetting = encoderThreads;
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, needs)) return reportProblem(problem);
    std::printf("%s, %s\n", renderer.name.c_str(), planText(renderer.plan, needs).c_str());

    char folderTemplate[] = "/tmp/capture_bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return reportProblem({std::string("cannot make a temporary folder: ") +
                                                         std::strerror(errno)});
    const std::string folder = folderTemplate;
    ScopeExit removeFolder([&] { std::filesystem::remove_all(folder); });

    // Ends as the capture does: after the frame being written on the first
    // interrupt, at once on a later one.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    // Only the figures matter here: the encoders' own messages are discarded.
    CaptureJob job = captureJob(range, {size, folder, web, false, true});
    job.showFrames = false;
    job.readsEscape = true;
    const auto start = std::chrono::steady_clock::now();
    const CaptureRunEnd end = runCapture(renderer, job);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (end.failure) return reportProblem(end.failure);
    if (end.child) sayNotice(end.child.what);   // a child that stalled after a request to stop
    const int written = end.framesWritten;
    std::printf("frames %d to %d: %.2f s, %.2f frames/s\n", range.first, range.first + written - 1, seconds,
                written / seconds);
    return interruptSignal() != 0 ? interruptedBy(interruptSignal()) : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> numbers;
    if (const int status = beginProgram(USAGE, argc, argv, numbers); status >= 0) return status;
    FrameRange range = frames;
    int count = 0;
    if (frames.first >= 0) {
        if (!numbers.empty()) return refuseArguments(USAGE, unknownArgument(numbers[0]));
    } else if (numbers.size() != 2 || parseWholeNumber(numbers[0], 0, CAPTURE_FRAME_COUNT - 1, range.first) ||
               parseWholeNumber(numbers[1], 1, CAPTURE_FRAME_COUNT, count)) {
        return refuseArguments(USAGE, "wrong arguments");
    } else {
        // COUNT frames from FIRST, no further than the capture's last.
        range.last = std::min(range.first + count - 1, CAPTURE_FRAME_COUNT - 1);
    }
    return endProgram(bench(range, size));
}
