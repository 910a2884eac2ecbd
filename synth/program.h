// A chain decoded once for one voice: one Instruction per unit, with its
// parameters already scaled and its workspace and delay lines resolved.
// Running it does exactly what running the chain straight from the streams
// does, sample for sample, without reading a stream byte.
//
// Each unit kind has up to three entries, and the render loop picks one:
// - block: the unit for every sample of a block (block.h). Every unit has
//   one; it is how the song is rendered.
// - run: the unit for one sample, for the chains that run sample by sample
//   because a Store feeds an earlier unit (voice_program.h). Accumulate has
//   none (only the global chain has one, and it runs by blocks), nor has the
//   silent program's inserted zero (silent programs run by blocks).
// - pairBlock: the same unit of an instrument's two voices in one loop; only
//   the DelayUnit has one, for its single lines.
#pragma once

#include "block.h"
#include "delay_unit.h"
#include "envelope_oscillator.h"
#include "filter_distortion.h"
#include "routing.h"

struct Instruction;

// Runs one unit on the stack whose next free entry is sp; returns the new sp.
using UnitRun = double* (*)(Instruction& ins, double* sp);

// Runs one unit for every sample of a block (block.h).
using UnitBlock = void (*)(Instruction& ins, BlockRun& run);

// Runs the same unit of two voices that play the same chain, side by side.
using UnitPairBlock = void (*)(Instruction& a, BlockRun& runA, Instruction& b, BlockRun& runB);

// A silent voice's program puts zeros back on the stack where the full
// program would have them: `depth` values above the new zero.
struct InsertZeroSetup {
    int depth;
};

struct Instruction {
    UnitBlock block;               // null ends the program
    UnitRun run;                   // null for Accumulate and the inserted zero
    UnitPairBlock pairBlock;       // null: the two voices' units run one after the other
    uint8_t opcode;                // the unit's opcode; 0 for an inserted zero
    bool firstUnit;                // place 0: its Envelope decides when the voice falls silent
    Voice* voice;
    UnitWorkspace* workspace;
    int trackCount;                // slots that Stores earlier in the chain write (block runs)
    SlotTrack tracks[MAX_SLOT_TRACKS];
    union {
        EnvelopeSetup envelope;
        OscillatorSetup oscillator;
        FilterSetup filter;
        DistortionSetup distortion;
        DelaySetup delay;
        StackOpSetup stackOp;
        StoreSetup store;
        PanSetup pan;
        OutputSetup output;
        AccumulateSetup accumulate;
        LoadSetup load;
        InsertZeroSetup insertZero;
    };
};

// Block runs: puts the values that the chain's Stores wrote for sample n
// into the unit's slots, where the unit reads them.
inline void applyTracks(Instruction& ins, int n)
{
    for (int t = 0; t < ins.trackCount; ++t) ins.workspace->slot[ins.tracks[t].slot] = ins.tracks[t].values[n];
}

// Reads a unit's parameters from the stream and fills in the Instruction; a
// DelayUnit also takes its delay lines from the pool's cursor.
using UnitPrepare = void (*)(UnitCall& call, Instruction& ins);
