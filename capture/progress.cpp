/*
 * Prints at most one dot per started thread, and reports a failed start as a Problem.
 */
#include "progress.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

std::atomic<int> phaseDone{0};

static void progressThread()
{
    if (phaseDone.load(std::memory_order_relaxed) == 0) std::printf(".");
}

Problem startProgressThread()
{
    try {
        // Detached because destroying a joinable std::thread would terminate the process.
        std::thread(progressThread).detach();
        return {};
    } catch (const std::system_error& e) {
        return Problem{std::string("cannot start the progress thread: ") + e.what()};
    }
}
