// Running a voice's decoded chain a block of samples at a time, the way the
// song is rendered: each unit does its work for every sample of the block
// before the next unit starts. Within one voice this gives the same values
// as running the chain sample by sample as long as no unit reads what a
// later unit of the chain writes in the same or a later sample: such chains
// (a Store into an earlier unit) run sample by sample instead
// (voice_program.h). Between voices, only the noise draws and the output
// pairs cross, and the render loop keeps their order (noise drawn ahead in
// the order a sample-by-sample render would draw it, output pairs kept per
// sample and summed in voice order). The two voices of an instrument share
// nothing else, so when they run the same program their units take turns,
// and a unit with a pair entry (the DelayUnit) runs both in one loop.
#pragma once

#include <cstdint>

#include "voice.h"

constexpr int BLOCK_SIZE = 64;
constexpr int MAX_SLOT_TRACKS = 3;

using BlockValues = double[BLOCK_SIZE];

// A modulation slot that a Store earlier in the chain writes: its value at
// each sample of the block.
struct SlotTrack {
    int slot;
    const float* values;
};

// The four output values of a voice at each sample of the block: aux left,
// aux right, main left, main right; `written` when an Output wrote them.
struct BlockOutputs {
    float value[BLOCK_SIZE][4];
    bool written;
};

extern BlockOutputs blockOutputs[VOICE_COUNT];

struct BlockRun {
    int length;               // samples in the block
    int active;               // the voice has its note in samples 0 .. active - 1
    int note;                 // the note while active
    int32_t releaseCount;
    BlockValues* stack;       // block stack
    int depth;
    BlockOutputs* outputs;    // the voice's outputs

    int noteAt(int n) const { return n < active ? note : 0; }
    double* push() { return stack[depth++]; }
    double* top() { return stack[depth - 1]; }
    double* below(int k) { return stack[depth - 1 - k]; }
};

inline bool allZero(const double* values, int n)
{
    for (int k = 0; k < n; ++k)
        if (values[k] != 0.0) return false;
    return true;
}
