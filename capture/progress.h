// The progress flag shared with ProgressThread, and the thread itself.
#pragma once

#include <atomic>

#include "problem.h"

// 0 while a long phase runs (synthesis, speech, frame capture), 1 between
// phases and at the end. Only its value matters, so relaxed accesses do.
extern std::atomic<int> phaseDone;

inline void setPhaseDone(int value) { phaseDone.store(value, std::memory_order_relaxed); }

// Starts ProgressThread, which checks phaseDone once and prints "." if a long
// phase is running. Nobody waits for it.
Problem startProgressThread();
