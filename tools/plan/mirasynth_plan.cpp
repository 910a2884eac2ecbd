// mirasynth-plan [--size WxH] [--frames FIRST-LAST] N: the ranges of N
// segments of about equal cost.
#include <cstdio>
#include <string>
#include <vector>

#include "farm_slurm.h"
#include "frame_costs.h"
#include "program_start.h"
#include "run_plan.h"
#include "segment_status.h"
#include "segments.h"

namespace {

FrameSize size;   // the ranges are the same at every size; a Slurm task's resources are not
FrameRange frames = wholeCapture();
bool parts = false, slurm = false, web = false;
int cpus = 0, afterOom = 0;

Problem readMegabytesValue(const char* text, void* into)
{
    return parseWholeNumber(text, 1, 1 << 24, *static_cast<int*>(into));
}

Problem readCpusValue(const char* text, void* into)
{
    return parseWholeNumber(text, 1, MAX_RENDER_WORKERS, *static_cast<int*>(into));
}

const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    sizeOption(&size),
    {"--parts", nullptr, nullptr, &parts,
     "  --parts      print the parts of the picture instead, one line each:\n"
     "               FIRST LAST SAMPLE FRAMES/S WHAT, the frames of the part, the\n"
     "               first frame of the sample its cost was measured on, and the\n"
     "               capture's rate there at 1920x1080 on two cores\n"},
    {"--slurm", nullptr, nullptr, &slurm,
     "  --slurm      print instead what a Slurm task that renders a segment at the\n"
     "               size asks for, as sbatch options on one line:\n"
     "               --cpus-per-task=C --mem=MM (MiB), the memory the plan of\n"
     "               its C cores needs by the memory model, with its margin\n"},
    {"--cpus", "a number of CPUs", readCpusValue, &cpus,
     "  --cpus C     with --slurm, the CPUs of each task (default 1)\n"},
    {"--web", nullptr, nullptr, &web, "  --web        with --slurm, the task makes the web segment too\n"},
    {"--after-oom", "the MiB asked before", readMegabytesValue, &afterOom,
     "  --after-oom MB  with --slurm, Slurm ended a task of the last submission\n"
     "               for memory (OUT_OF_MEMORY) when it asked for MB MiB: ask\n"
     "               for half as much again, or the model's figure if more\n"},
};

const ProgramUsage USAGE = {
    "mirasynth-plan",
    "usage: mirasynth-plan [--size WxH] [--frames FIRST-LAST] N\n"
    "       mirasynth-plan --parts\n"
    "       mirasynth-plan --slurm [--size WxH] [--web] [--cpus C] [--after-oom MB]\n"
    "Prints N ranges of frames, one \"FIRST LAST\" line each, that together hold\n"
    "every frame of the capture (or of FIRST to LAST) once, each of about the same\n"
    "cost to render and encode, so that N segments (mirasynth-segment) run side\n"
    "by side end at about the same time. The costs are those measured for each\n"
    "part of the picture: a frame of the first act costs several times one of\n"
    "the second, and the black end least. They grow with the size alike for\n"
    "every part, so the ranges are the same at every size.\n",
    OPTIONS,
    "Exit status: 0 printed, 2 wrong arguments.\n",
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    if ((cpus > 0 || web || afterOom > 0) && !slurm)
        return refuseArguments(USAGE, "--cpus, --web and --after-oom go with --slurm");
    if (slurm) {
        if (!words.empty()) return refuseArguments(USAGE, unknownArgument(words[0]));
        std::printf("%s\n", slurmAskText(slurmTaskAsk(size, web, cpus, afterOom)).c_str());
        return EXIT_DONE;
    }
    if (parts) {
        if (!words.empty()) return refuseArguments(USAGE, unknownArgument(words[0]));
        std::fputs(picturePartsTable().c_str(), stdout);
        return EXIT_DONE;
    }
    int count = 0;
    if (words.size() != 1) return refuseArguments(USAGE, "give the number of segments N");
    if (parseWholeNumber(words[0], 1, frames.count(), count))
        return refuseArguments(USAGE, "N must be a whole number from 1 to " + std::to_string(frames.count()) +
                                          ", the frames there are, not " + words[0]);
    std::fputs(farmPlanText(planSegments(frames, count)).c_str(), stdout);
    return EXIT_DONE;
}
