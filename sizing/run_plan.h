// The plan of a run: how many render processes draw its frames and how many
// threads each encoder runs, chosen from the machine's reading (cores and
// memory, machine_reading.h) and what the processes hold (memory_model.h),
// so that the run uses the cores within the memory it may use, with a
// margin.
//
// Where the memory allows, the plan is a render worker for each core (on a
// software rasterizer) and the encoder's threads as x264 would choose them
// for those cores, so that a run writes the bytes it wrote before plans
// (x264's bytes follow its threads). Where it does not, the plan is that of
// fewer cores, the most that fit, with as many more render workers as still
// fit; where not even one render process and an encoder with one thread
// fit, the run is refused before it starts. The number of render workers
// (MIRASYNTH_RENDER_WORKERS) and the encoder's threads (--encoder-threads)
// can be set by hand: the plan keeps them, and says when they do not fit.
#pragma once

#include <cstdint>
#include <string>

#include "machine_reading.h"
#include "picture_format.h"
#include "program_options.h"
#include "problem.h"

// The most render workers a run starts.
constexpr int MAX_RENDER_WORKERS = 64;

// What a run draws and encodes, for its plan.
struct PlanNeeds {
    FrameSize size;
    int streams = 1;             // encoders of the same frames: 1, or 2 with the web stream
    int frames = 7293;           // frames to draw: no more render workers than these
    bool softwareRenderer = true;   // on a GPU one process draws every frame
    uint64_t otherBytes = 0;     // what the program holds besides its renderer (the capture: its sound)
    int workerSetting = 0;       // render processes set by hand; 0: none
    int threadSetting = 0;       // encoder threads set by hand; 0: none
};

struct RunPlan {
    MachineReading machine;
    int cores = 1;               // the cores whose plan it is: the machine's, or fewer where the memory is short
    int workers = 1;             // render workers; 1: the program draws the frames itself
    int encoderThreads = 1;      // each encoder's
    uint64_t bytes = 0;          // what the run holds, by the memory model
    uint64_t needed = 0;         // that with the margin
    bool fits = true;            // needed <= machine.memory; where not, planRefusal says whether it is refused
    // Fewer than the cores' plan because of the memory: what the cores'
    // plan would have needed; 0 where it is the cores' plan.
    uint64_t coresPlanNeeded = 0;
    int coresPlanWorkers = 0;
    int coresPlanThreads = 0;
};

RunPlan planRun(const MachineReading& machine, const PlanNeeds& needs);

// "15 render workers and the encoder with 22 threads" (with the web stream:
// "and each encoder with 22 threads"; one process: "this process renders").
std::string planProcessesText(const RunPlan& plan, int streams);

// The plan as the start of a run says it, one line: what it runs, for which
// machine, what it needs, and where the memory made it smaller.
std::string planText(const RunPlan& plan, const PlanNeeds& needs);

// Why a run is refused, where even one render process and encoders of one
// thread do not fit in what it may use: "a run at 7680x4320 needs about 3.9
// GiB with one render process and the encoder with one thread, more than
// the 3.0 GiB it may use (cgroup ...); nothing was rendered". A plan that
// does not fit otherwise (set by hand) is no refusal.
Problem planRefusal(const RunPlan& plan, const PlanNeeds& needs);

// What the run may use and what its plan needs, for the words of a kill
// for memory: "this run may use 9.8 GiB by cgroup memory.max of
// /sys/fs/cgroup/a: 10.0 GiB, 205 MiB in use; its plan needs about 8.0
// GiB".
std::string memoryWords(const RunPlan& plan);

// --encoder-threads N: reads a whole number from 1 to MAX_ENCODER_THREADS.
Problem readEncoderThreadsValue(const char* text, void* into);   // into an int
constexpr ProgramOption encoderThreadsOption(int* threads)
{
    return {"--encoder-threads", "a number of threads", readEncoderThreadsValue, threads,
            "  --encoder-threads N  the encoder's threads (default: as x264 chooses\n"
            "               them for the cores this run may use, fewer where the\n"
            "               memory is short); they decide the video's exact bytes:\n"
            "               the same N gives the same bytes on any machine\n"};
}

// The farm's plan of a host: how many segments run on it at a time, each
// with the plan of its share of the cores and the memory. Without a count
// given, the most segments that fit, up to one per core; with a count, that
// many (`fits` says whether they do).
struct HostPlan {
    int slots = 1;
    RunPlan segment;             // the plan of each, for its share
    bool fits = true;
};

HostPlan planHost(const MachineReading& machine, const PlanNeeds& segment, int slotsGiven = 0);
