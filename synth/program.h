// A chain decoded once for one voice: one Instruction per unit, with its
// parameters already scaled and its workspace and delay lines resolved.
// Running it does exactly what interpreting the streams does, sample for
// sample, without reading a stream byte.
#pragma once

#include "delay_unit.h"
#include "envelope_oscillator.h"
#include "filter_distortion.h"
#include "routing.h"

struct Instruction;

// Runs one unit on the stack whose next free entry is sp; returns the new sp.
using UnitRun = double* (*)(Instruction& ins, double* sp);

// A silent voice's program puts zeros back on the stack where the full
// program would have them: `depth` values above the new zero.
struct InsertZeroSetup {
    int depth;
};

struct Instruction {
    UnitRun run;                   // null ends the program
    uint8_t opcode;                // the unit's opcode; 0 for an inserted zero
    Voice* voice;
    UnitWorkspace* workspace;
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

// Reads a unit's parameters from the stream, as its interpreter entry does,
// and fills in the Instruction; a DelayUnit also takes its delay lines from
// the pool's cursor.
using UnitPrepare = void (*)(UnitCall& call, Instruction& ins);
