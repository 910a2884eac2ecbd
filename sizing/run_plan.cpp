#include "run_plan.h"

#include <algorithm>

#include "encoder_threads.h"
#include "memory_model.h"

namespace {

// The render workers of a plan for `cores` cores: the setting when given,
// else one per core on a software rasterizer; never more than the frames.
int workersFor(const PlanNeeds& needs, int cores)
{
    const int wanted = needs.workerSetting > 0 ? needs.workerSetting
                       : needs.softwareRenderer ? std::min(cores, MAX_RENDER_WORKERS)
                                                : 1;
    return std::max(1, std::min(wanted, needs.frames));
}

int threadsFor(const PlanNeeds& needs, int cores)
{
    return needs.threadSetting > 0 ? needs.threadSetting : x264Threads(cores, needs.size);
}

// What `workers` render workers and encoders of `threads` threads hold.
uint64_t bytesOf(const PlanNeeds& needs, int workers, int threads)
{
    return runBytes(needs.size, workers, needs.streams, threads, needs.otherBytes);
}

RunPlan planOf(const MachineReading& machine, const PlanNeeds& needs, int cores, int workers, int threads)
{
    RunPlan plan;
    plan.machine = machine;
    plan.cores = cores;
    plan.workers = workers;
    plan.encoderThreads = threads;
    plan.bytes = bytesOf(needs, workers, threads);
    plan.needed = plan.bytes + memoryMargin(plan.bytes);
    plan.fits = plan.needed <= machine.memory;
    return plan;
}

std::string plural(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

RunPlan planRun(const MachineReading& machine, const PlanNeeds& needs)
{
    const int cores = std::max(1, machine.cores);
    const RunPlan coresPlan = planOf(machine, needs, cores, workersFor(needs, cores), threadsFor(needs, cores));
    // What is set by hand stays; the plan only takes what is not.
    if (coresPlan.fits || (needs.workerSetting > 0 && needs.threadSetting > 0)) return coresPlan;
    // The plan of fewer cores, the most that fit; then more render workers,
    // the drawing being most of the work, as long as they fit.
    for (int fewer = cores - 1; fewer >= 1; --fewer) {
        RunPlan plan = planOf(machine, needs, fewer, workersFor(needs, fewer), threadsFor(needs, fewer));
        if (!plan.fits) continue;
        while (needs.workerSetting == 0 && plan.workers < coresPlan.workers) {
            const RunPlan more = planOf(machine, needs, fewer, plan.workers + 1, plan.encoderThreads);
            if (!more.fits) break;
            plan = more;
        }
        plan.coresPlanNeeded = coresPlan.needed;
        plan.coresPlanWorkers = coresPlan.workers;
        plan.coresPlanThreads = coresPlan.encoderThreads;
        return plan;
    }
    // Not even the plan of one core fits (planRefusal then says whether
    // one render process and one thread do): the plan as set or for the
    // cores, which does not fit.
    return coresPlan;
}

std::string planProcessesText(const RunPlan& plan, int streams)
{
    const std::string drawing = plan.workers > 1 ? plural(plan.workers, "render worker", "render workers")
                                                 : std::string("one render process");
    const std::string encoders = streams > 1 ? "each encoder" : "the encoder";
    return drawing + " and " + encoders + " with " + plural(plan.encoderThreads, "thread", "threads");
}

std::string planText(const RunPlan& plan, const PlanNeeds& needs)
{
    std::string text = planProcessesText(plan, needs.streams) + " at " + needs.size.text() + ", for " +
                       machineText(plan.machine) + "; about " + memoryText(plan.needed) + " with the margin";
    if (plan.coresPlanNeeded > 0)
        text += "; " + plural(plan.coresPlanWorkers, "render worker", "render workers") + " and " +
                plural(plan.coresPlanThreads, "encoder thread", "encoder threads") + " for every core would need " +
                memoryText(plan.coresPlanNeeded);
    else if (!plan.fits)
        text += ", more than it may use: as set by hand";
    return text;
}

Problem planRefusal(const RunPlan& plan, const PlanNeeds& needs)
{
    // The least any run takes: one render process, encoders of one thread.
    const RunPlan least = planOf(plan.machine, needs, 1, 1, 1);
    if (least.fits) return {};
    return Problem{"a run at " + needs.size.text() + " needs about " + memoryText(least.needed) +
                   " with one render process and " + (needs.streams > 1 ? "each encoder" : "the encoder") +
                   " with one thread, more than the " + memoryText(plan.machine.memory) + " it may use (" +
                   plan.machine.memoryFrom + "); nothing was rendered"};
}

std::string memoryWords(const RunPlan& plan)
{
    return "this run may use " + memoryText(plan.machine.memory) + " by " + plan.machine.memoryFrom +
           "; its plan needs about " + memoryText(plan.needed);
}

Problem readEncoderThreadsValue(const char* text, void* into)
{
    return parseWholeNumber(text, 1, MAX_ENCODER_THREADS, *static_cast<int*>(into));
}

HostPlan planHost(const MachineReading& machine, const PlanNeeds& segment, int slotsGiven)
{
    const int cores = std::max(1, machine.cores);
    // A share of the cores and the memory: the fixed part of the margin is
    // kept once for the host, not once for each segment.
    auto share = [&](int slots) {
        MachineReading part = machine;
        part.cores = std::max(1, cores / slots);
        part.memory = (machine.memory + uint64_t(slots - 1) * memoryMargin(0)) / uint64_t(slots);
        return part;
    };
    if (slotsGiven > 0) {
        const RunPlan plan = planRun(share(slotsGiven), segment);
        return {slotsGiven, plan, plan.fits && plan.coresPlanNeeded == 0};
    }
    for (int slots = cores; slots > 1; --slots) {
        const RunPlan plan = planRun(share(slots), segment);
        if (plan.fits && plan.coresPlanNeeded == 0) return {slots, plan, true};
    }
    const RunPlan plan = planRun(machine, segment);
    return {1, plan, plan.fits};
}
