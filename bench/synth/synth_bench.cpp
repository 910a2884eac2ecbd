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

#include "render_loop.h"
#include "sample_hash.h"
#include "synth_state.h"
#include "timing.h"

static float buffer[2 * size_t(MAX_SAMPLES)];

static double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;
    const double audioSeconds = double(MAX_SAMPLES) / SAMPLE_RATE;
    double bestWall = 1e30, bestCpu = 1e30;
    uint64_t firstHash = 0;
    for (int run = 0; run < runs; ++run) {
        resetSynthState();
        std::memset(buffer, 0, sizeof buffer);
        double cpu0 = cpuSeconds();
        auto wall0 = std::chrono::steady_clock::now();
        renderSoundtrack(buffer);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        double cpu = cpuSeconds() - cpu0;
        uint64_t hash = hashSamples(buffer, 2 * size_t(MAX_SAMPLES));
        if (run == 0) firstHash = hash;
        std::printf("run %d: wall %.3f s, cpu %.3f s, %.1fx real time, samples %016llx\n", run + 1, wall, cpu,
                    audioSeconds / wall, static_cast<unsigned long long>(hash));
        if (hash != firstHash) {
            std::printf("runs differ\n");
            return 1;
        }
        if (wall < bestWall) bestWall = wall;
        if (cpu < bestCpu) bestCpu = cpu;
    }
    std::printf("best of %d: wall %.3f s (%.1fx real time), cpu %.3f s (%.1fx real time) for %.4f s of audio\n", runs,
                bestWall, audioSeconds / bestWall, bestCpu, audioSeconds / bestCpu, audioSeconds);
    return 0;
}
