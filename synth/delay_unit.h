// The DelayUnit (opcode 5): one or more feedback delay lines side by side,
// with a shared sine modulation of the read position and a DC blocker.
// Echoes, note-tuned combs and reverberators.
//
// The arithmetic of one sample is written here once - the input and damping
// shares, the read offset, one line's step, the DC blocker - and every entry
// of the unit is made of it: the per-sample entry (delay_unit.cpp) and the
// block and pair entries that render the song (delay_block.h).
#pragma once

#include <bit>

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
    DelayLineHot* hot;    // the unit's records, as the render keeps them (below)
    bool fixedOffset;     // the read offset can no longer change (nextReadOffset)
    int offset;           // the read offset once fixed
};

// While the render runs, the header fields of the handed-out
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

// Advances a modulation phase by one step and keeps it in [0, 1); returns
// the new phase unrounded.
inline double advanceModPhase(double modStep, float& lfoPhase)
{
    double phase = rem1(modStep + double(lfoPhase) + 1.0);
    lfoPhase = float(phase);
    return phase;
}

// Advances the modulation phase kept in `lfoPhase` and returns the read
// offset of this sample, the same for all lines of the unit.
int readOffset(double modStep, double modDepth, float& lfoPhase);

// readOffset for a decoded unit, which also notices when the offset can no
// longer change: with no modulation step, once a step leaves the phase as
// it was, every later step does too, and the offset is kept from then on.
inline int nextReadOffset(DelaySetup& d, float& lfoPhase)
{
    if (d.fixedOffset) return d.offset;
    float before = lfoPhase;
    int m = readOffset(d.modStep, d.modDepth, lfoPhase);
    if (d.modStep == 0.0 && std::bit_cast<uint32_t>(before) == std::bit_cast<uint32_t>(lfoPhase)) {
        d.fixedOffset = true;
        d.offset = m;
    }
    return m;
}

// What one sample's input gives the unit: the dry share that starts the
// output sum, and the value fed to every line.
struct DelayInput {
    double acc;
    double x;
};

inline DelayInput delayInput(const DelaySetup& d, double x0) { return {x0 * d.dry, x0 * d.pregain * d.pregain}; }

// The damping of every line, with the damp input in slot 3: the share of the
// value read that passes, and the share of the line's low-pass state kept.
struct DelayDamping {
    double keep;          // (1 - D) - slot 3
    double damp;          // D + slot 3
};

inline DelayDamping delayDamping(const DelaySetup& d, float slot3)
{
    return {(1.0 - d.damp) - double(slot3), d.damp + double(slot3)};
}

// A write position moved on by one sample. One subtraction wraps it, not a
// remainder: a tuned line that has just become shorter than its position
// comes back below its length by length - 1 a sample.
inline int32_t nextWriteIndex(int32_t w, int length)
{
    w = w + 1;
    if (w >= length) w -= length;
    return w;
}

// One sample of one line, read offset m: reads the value m samples past the
// write position (wrapped by one subtraction), damps it into the line's
// low-pass state, writes the damped value times the feedback plus the input
// at the write position and moves the position on. Returns the value read,
// which the unit's output sums before any damping.
inline double delayLineStep(float* buffer, int length, int32_t& writeIndex, float& dampState, int m, DelayDamping dm,
                            double feedback, double x)
{
    int32_t w = writeIndex;
    int32_t p = w + m;
    if (p >= length) p -= length;
    double v = buffer[p];
    double s = v * dm.keep + dm.damp * double(dampState);
    dampState = float(s);
    buffer[w] = float(s * feedback + x);
    writeIndex = nextWriteIndex(w, length);
    return v;
}

// The DC blocker that ends the unit, on the two fields it keeps in the
// record after the unit's last line: the output sum minus the previous sum,
// plus 255/256 of the previous output.
inline double dcBlock(float& dcIn, float& dcOut, double acc)
{
    double y = acc + (DC_POLE * double(dcOut) - double(dcIn));
    dcIn = float(acc);
    dcOut = float(y);
    return y;
}

void prepareDelay(UnitCall& call, Instruction& ins);
