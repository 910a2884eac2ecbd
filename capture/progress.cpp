#include "progress.h"

#include <cstdio>
#include <system_error>
#include <thread>

std::atomic<int> phaseDone{0};

static void progressThread()
{
    if (phaseDone.load(std::memory_order_relaxed) == 0) std::printf(".");
}

bool startProgressThread()
{
    try {
        std::thread(progressThread).detach();
        return true;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "mirasynth: cannot start the progress thread: %s\n", e.what());
        return false;
    }
}
