// encoder_floor [--size WxH] [--web] [FRAMES]: the encoder's own CPU time on
// the capture's frames, part by part: the least CPU time any capture with
// these bytes can take, since the encoder's command is fixed and its work
// does not depend on how the frames were drawn.
//
// For each part of the picture (frame_costs.h) it draws a sample of FRAMES
// frames (default 300, the part's frames if it has fewer) from the part's
// sample frame, in this process, and streams them through the capture's run
// into the encoder with the capture's exact command (with --web the web
// stream's encoder too). The encoders are this process's only children, so
// the CPU time its waited-for children used (getrusage) before and after
// is theirs. Each part is charged at its sample's rate for all its frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "capture_run.h"
#include "frame_clock.h"
#include "render_workers.h"
#include "encoder_identity.h"
#include "frame_costs.h"
#include "interrupts.h"
#include "program_start.h"
#include "renderer_fingerprint.h"
#include "scope_exit.h"

namespace {

FrameSize size;
bool web = false;
const ProgramOption OPTIONS[] = {
    sizeOption(&size),
    {"--web", nullptr, nullptr, &web, "  --web        the web stream's encoder too, as mirasynth-capture --web\n"},
};

const ProgramUsage USAGE = {
    "encoder_floor",
    "usage: encoder_floor [--size WxH] [--web] [FRAMES]\n"
    "Measures the encoder's own CPU time on the capture's frames: for each part\n"
    "of the picture, FRAMES frames (default 300) from the part's sample frame,\n"
    "drawn by this process and encoded with the capture's exact command, the\n"
    "encoder's user and system time per frame, charged for all the part's\n"
    "frames; then the sum, the floor of any capture with these bytes, and its\n"
    "wall time on this machine's cores. The videos go to a temporary folder,\n"
    "removed at the end.\n",
    OPTIONS,
    "Exit status: 0 measured, 1 failure (said on standard error), 2 wrong\n"
    "arguments; interrupted, it ends by the signal.\n",
    nullptr,
    [] { return graphicsVersions() + encoderVersionLines(); },
};

// The CPU seconds, user and system, that this process's waited-for children
// used so far.
double childrenSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int measure(int sampleFrames)
{
    FrameRenderer renderer;
    // This process draws the samples; the encoders run as the plan of this
    // machine's cores has them.
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    needs.workerSetting = 1;
    if (Problem problem = openFrameRenderer(renderer, needs)) return reportProblem(problem);
    char folderTemplate[] = "/tmp/encoder_floor-XXXXXX";
    if (!mkdtemp(folderTemplate)) return reportProblem({"cannot make a temporary folder"});
    const std::string folder = folderTemplate;
    ScopeExit removeFolder([&] { std::filesystem::remove_all(folder); });
    setInterruptMode(InterruptMode::END_AFTER_STEP);

    std::printf("encoder's own CPU time at %s%s with %d threads, %d frames a part at most\n", size.text().c_str(),
                web ? " with the web stream" : "", renderer.plan.encoderThreads, sampleFrames);
    std::printf("%-24s %6s %6s %10s %10s %12s\n", "part", "first", "frames", "CPU s", "ms/frame", "part CPU s");
    double total = 0;
    for (const PicturePart& part : PICTURE_PARTS) {
        const int count = std::min(sampleFrames, part.frames.count());
        const int first = std::max(part.frames.first, std::min(part.sample, part.frames.last - count + 1));
        CaptureJob job = captureJob({first, first + count - 1}, {size, folder, web, false, true});
        job.showFrames = false;
        const double before = childrenSeconds();
        const CaptureRunEnd end = runCapture(renderer, job);
        const double seconds = childrenSeconds() - before;
        if (end.failure) return reportProblem(end.failure);
        if (!end.whole) return interruptedBy(interruptSignal());
        const double perFrame = seconds / count;
        const double partSeconds = perFrame * part.frames.count();
        total += partSeconds;
        std::printf("%-24.24s %6d %6d %10.2f %10.1f %12.1f\n", part.what, first, count, seconds,
                    perFrame * 1000, partSeconds);
    }
    const int cores = coreCount();
    const long wall = long(total / cores + 0.5);
    std::printf("the encoder's floor: %.1f CPU s for %d frames; on %d cores at least %ld min %02ld s\n", total,
                CAPTURE_FRAME_COUNT, cores, wall / 60, wall % 60);
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    int frames = 300;
    if (operands.size() > 1) return refuseArguments(USAGE, unknownArgument(operands[1]));
    if (operands.size() == 1)
        if (Problem problem = parseWholeNumber(operands[0], 1, CAPTURE_FRAME_COUNT, frames))
            return refuseArguments(USAGE, problem.what);
    return endProgram(measure(frames));
}
