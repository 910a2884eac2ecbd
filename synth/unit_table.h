// Opcode to unit: the one place where the synthesizer learns which unit a
// command byte names. Each unit reads its own parameter bytes.
#pragma once

#include "program.h"
#include "unit_call.h"

enum Opcode : uint8_t {
    OP_END = 0,
    OP_ENVELOPE = 1,
    OP_OSCILLATOR = 2,
    OP_FILTER = 3,
    OP_DISTORTION = 4,
    OP_DELAY = 5,
    OP_STACK_OP = 6,
    OP_STORE = 7,
    OP_PAN = 8,
    OP_OUTPUT = 9,
    OP_ACCUMULATE = 10,
    OP_LOAD = 11,
};

constexpr int OPCODE_COUNT = 12;

// Opcode to the function that decodes the unit into an Instruction; entry 0
// ends a chain and has none.
extern const UnitPrepare UnitTable[OPCODE_COUNT];

// Decodes the unit whose opcode stands at run.command into `ins`, as unit
// `place` of `voice`'s chain: reads its parameter bytes (a DelayUnit also
// takes its records from the pool's cursor) and moves both stream positions
// past it. Returns the opcode; 0 ends the chain and leaves `ins` empty,
// which ends a program.
uint8_t decodeUnit(ChainRun& run, Voice& voice, int place, Instruction& ins);
