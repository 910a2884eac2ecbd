// The DelayUnit (opcode 5): one or more feedback delay lines side by side,
// with a shared sine modulation of the read position and a DC blocker.
// Echoes, note-tuned combs and reverberators.
#pragma once

#include "unit_call.h"
#include "unit_math.h"

struct Instruction;

constexpr double DELAY_MOD_SCALE = 1024.0;
constexpr double DC_POLE = 0.99609375;     // 255/256

struct DelayLineHot;

struct DelaySetup {
    double pregain;       // g; the lines are fed input * g * g
    double dry;           // d
    double feedback;      // f
    double damp;          // D; slot 3 is added to it
    double modStep;       // r^4 / 1024 cycles per sample
    double modDepth;      // e^4 * 1024 samples
    unsigned index;       // DelayTimes entry of the first line; 0: tuned to the note
    unsigned count;       // number of lines
    uint16_t* delayTimes;
    DelayLineHot* hot;    // compiled runs: the unit's records, as kept during the render
    bool fixedOffset;     // compiled runs: the read offset can no longer change
    int offset;           // the read offset once fixed
};

// While a compiled render runs, the header fields of the handed-out
// delay-line records are kept here, next to each other, with the line's
// buffer and length; loadDelayLineHot and storeDelayLineHot move them
// between the records and this table at the start and end of the render.
struct DelayLineHot {
    float* buffer;
    int32_t length;       // the line's DelayTimes entry (entry 0 is set on every run)
    int32_t writeIndex;
    float dampState;
    float dcIn;
    float dcOut;
    float lfoPhase;
    // Of a unit's first record, shared by every program that runs the unit:
    bool drained;         // every line of the unit holds only zeros (block runs)
    int quietSamples;     // samples in a row with zero input and output
};

extern DelayLineHot delayLineHot[DELAY_LINE_COUNT];

void loadDelayLineHot(const DelayLinePool& pool, int records);
void storeDelayLineHot(DelayLinePool& pool, int records);

DelaySetup delaySetup(const float* scaled, unsigned index, unsigned count, uint16_t* delayTimes);

// Period in samples of a note, rounded to nearest (halves to even): the
// length of a tuned line. 337 for note 60.
uint16_t tunedLength(int note);

// One sample on the input x0 with the unit's records lines[0..count] (the
// last one only for its DC blocker fields); the value that replaces x0.
double delayStep(const Voice& voice, const UnitWorkspace& ws, const DelaySetup& d, DelayLine* lines, double x0);

void delayUnit(UnitCall& call);
void prepareDelay(UnitCall& call, Instruction& ins);
