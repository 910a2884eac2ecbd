// synth_bench [RUNS]: renders the whole song RUNS times (default 5), each
// from the process-start state, and prints the wall and CPU time of each run,
// the best, and how many times faster than real time (121.5456 s of audio)
// the best run is. Every run must give the same samples.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "program_start.h"
#include "render_loop.h"
#include "sample_hash.h"
#include "synth_state.h"
#include "timing.h"

// Two floats for each of the MAX_SAMPLES sample times, which is why the hash below is given 2 *
// MAX_SAMPLES. Static storage keeps an array of this size off the stack.
static float buffer[2 * size_t(MAX_SAMPLES)];

static const ProgramUsage USAGE = {
    "synth_bench",
    "usage: synth_bench [RUNS]\n"
    "Renders the whole song RUNS times (default 5, at most 1000), each from the\n"
    "process-start state, and prints the wall and CPU time of each run, the best,\n"
    "and how many times faster than real time the best run is. Every run must\n"
    "give the same samples.\n",
    {},
    "Exit status: 0 measured, 1 the runs gave different samples, 2 wrong\n"
    "arguments.\n",
};

// This clock sums the CPU time of all threads of the process, so a run that keeps several threads
// busy can show more CPU than wall time. Only the difference of two readings is used.
static double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    int runs = 5;
    if (operands.size() > 1) return refuseArguments(USAGE, unknownArgument(operands[1]));
    // parseWholeNumber's result is true when it has a problem to report. Without an operand the
    // call is skipped and runs stays 5.
    if (!operands.empty() && parseWholeNumber(operands[0], 1, 1000, runs))
        return refuseArguments(USAGE, "RUNS must be a whole number from 1 to 1000, not " + std::string(operands[0]));
    const double audioSeconds = double(MAX_SAMPLES) / SAMPLE_RATE;
    double bestWall = 1e30, bestCpu = 1e30;
    uint64_t firstHash = 0;
    for (int run = 0; run < runs; ++run) {
        // The reset and the clearing come before the clocks are read, so they are not charged to
        // the run. State left over from the run before could change the samples and so the hash.
        resetSynthState();
        std::memset(buffer, 0, sizeof buffer);
        double cpu0 = cpuSeconds();
        auto wall0 = std::chrono::steady_clock::now();
        renderSoundtrack(buffer);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        double cpu = cpuSeconds() - cpu0;
        // Hashed after both clocks were read, so its cost stays out of the figures.
        uint64_t hash = hashSamples(buffer, 2 * size_t(MAX_SAMPLES));
        if (run == 0) firstHash = hash;
        std::printf("run %d: wall %.3f s, cpu %.3f s, %.1fx real time, samples %016llx\n", run + 1, wall, cpu,
                    audioSeconds / wall, static_cast<unsigned long long>(hash));
        // The first run is compared with itself, so this can first fail in run 2; the line with
        // the best times is then not printed.
        if (hash != firstHash) {
            std::printf("runs differ\n");
            return 1;
        }
        // The two minima are kept apart: the best wall time and the best CPU time may come from
        // different runs.
        if (wall < bestWall) bestWall = wall;
        if (cpu < bestCpu) bestCpu = cpu;
    }
    std::printf("best of %d: wall %.3f s (%.1fx real time), cpu %.3f s (%.1fx real time) for %.4f s of audio\n", runs,
                bestWall, audioSeconds / bestWall, bestCpu, audioSeconds / bestCpu, audioSeconds);
    return 0;
}
