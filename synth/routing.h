// The routing units: StackOp (6), Store (7), Pan (8), Output (9),
// Accumulate (10) and Load (11). They move values between the SignalStack,
// workspace slots and the voices' output pairs, and run the same whether
// the voice has a note or not.
//
// Each unit's declarations stand together, in opcode order. A step runs
// the unit on the SignalStack of depth n ending at sp (sp points past the
// top value) and returns the new end.
#pragma once

#include "unit_call.h"

struct Instruction;

// StackOp (6): the stack's own operations, chosen by the code byte; every
// code outside 1 to 9 multiplies pairs as code 10.
enum StackOpCode : unsigned {
    STACK_DROP = 1,
    STACK_ADD = 2,          // a, b -> b + a
    STACK_MUL = 3,          // a, b -> b * a
    STACK_DUP = 4,
    STACK_SWAP = 5,
    STACK_ADD_KEEP = 6,     // a, b -> a + b, b
    STACK_MUL_KEEP = 7,     // a, b -> a * b, b
    STACK_ADD_PAIR = 8,     // a, b, c, d -> a + c, b + d
    STACK_PUSH_NOTE = 9,    // -> note / 128
    STACK_MUL_PAIR = 10,    // a, b, c, d -> a * c, b * d
};

struct StackOpSetup {
    unsigned code;
};

double* stackOpStep(unsigned code, int note, double* sp);
void prepareStackOp(UnitCall& call, Instruction& ins);

// Store (7): the top times an amount into a slot of the voice. Its target
// word's bits:
constexpr unsigned STORE_SLOT_MASK = 0x3FFF;
constexpr unsigned STORE_ADD = 0x4000;
constexpr unsigned STORE_POP = 0x8000;

struct StoreSetup {
    double amount;        // m = b/64 - 1
    float* target;        // the target slot
    unsigned word;
    float* track;         // block runs: the target's value at each sample
};

// Reads a Store's amount byte and its address word; the target is a slot of
// the call's voice.
StoreSetup storeSetup(UnitCall& call);
double* storeStep(const StoreSetup& s, double* sp);
void prepareStore(UnitCall& call, Instruction& ins);

// Pan (8): the top split into a right and a left value.
struct PanSetup {
    double position;
};

PanSetup panSetup(const float* scaled);
double* panStep(const UnitWorkspace& ws, const PanSetup& p, double* sp);
void preparePan(UnitCall& call, Instruction& ins);

// Output (9): the top two values into the voice's output pairs.
struct OutputSetup {
    double mainGain;
    double auxGain;
};

OutputSetup outputSetup(const float* scaled);
double* outputStep(Voice& voice, const UnitWorkspace& ws, const OutputSetup& o, double* sp);
void prepareOutput(UnitCall& call, Instruction& ins);

// Accumulate (10): the sum of the instrument voices' output pairs pushed;
// its selectors:
constexpr unsigned ACCUMULATE_MAIN = 0;
constexpr unsigned ACCUMULATE_AUX = 8;

struct AccumulateSetup {
    unsigned selector;
    const Voice* voices;  // the 28 instrument voices
};

void prepareAccumulate(UnitCall& call, Instruction& ins);

// Load (11): a constant pushed.
struct LoadSetup {
    double constant;      // b/64 - 1
};

LoadSetup loadSetup(const float* scaled);
double* loadStep(const UnitWorkspace& ws, const LoadSetup& l, double* sp);
void prepareLoad(UnitCall& call, Instruction& ins);
