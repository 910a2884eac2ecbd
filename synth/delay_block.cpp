#include "delay_block.h"

#include <algorithm>

#include "program.h"

// True when every value the unit's lines can still read is zero, and so are
// their damping states and the unit's DC blocker.
static bool linesHoldOnlyZeros(const DelaySetup& d)
{
    for (unsigned j = 0; j < d.count; ++j) {
        const DelayLineHot& line = d.hot[j];
        // A tuned line can get longer again: look at the whole buffer.
        int end = (j == 0 && d.index == 0) ? DELAY_BUFFER_SIZE : line.length;
        if (line.writeIndex >= line.length || line.dampState != 0.0f) return false;
        for (int k = 0; k < end; ++k)
            if (line.buffer[k] != 0.0f) return false;
    }
    return d.hot[d.count].dcIn == 0.0f && d.hot[d.count].dcOut == 0.0f;
}

// A drained unit fed zeros: zeros are read, written and put out (their
// signs do not matter in an instrument voice); only the write positions,
// the modulation phase and a tuned length move on.
static void idleBlock(Instruction& ins, BlockRun& r)
{
    DelaySetup& d = ins.delay;
    DelayLineHot* hot = d.hot;
    const int len = r.length;
    if (!d.fixedOffset) {
        // Units with the same step from the same phase get to the same phase:
        // the last block's steps are remembered.
        static double lastStep = -1;
        static float lastFrom, lastTo;
        static int lastLength;
        float from = hot[0].lfoPhase;
        if (d.modStep == lastStep && len == lastLength && std::bit_cast<uint32_t>(from) == std::bit_cast<uint32_t>(lastFrom)) {
            hot[0].lfoPhase = lastTo;
        } else {
            for (int n = 0; n < len; ++n) {
                float before = hot[0].lfoPhase;
                advanceModPhase(d.modStep, hot[0].lfoPhase);
                // A phase that the step maps onto itself stays for good.
                if (std::bit_cast<uint32_t>(before) == std::bit_cast<uint32_t>(hot[0].lfoPhase)) break;
            }
            lastStep = d.modStep;
            lastLength = len;
            lastFrom = from;
            lastTo = hot[0].lfoPhase;
        }
    }
    for (unsigned j = 0; j < d.count; ++j) {
        int w = hot[j].writeIndex;
        if (j == 0 && d.index == 0) {
            for (int n = 0; n < len; ++n) {
                int length = tunedLength(r.noteAt(n));
                w = nextWriteIndex(w, length);
                hot[0].length = length;
            }
        } else {
            // A fixed length that the position is below: len steps of one.
            const int length = hot[j].length;
            w += len;
            while (w >= length) w -= length;
        }
        hot[j].writeIndex = w;
    }
    if (d.index == 0) d.delayTimes[0] = uint16_t(hot[0].length);
    double* io = r.top();
    for (int n = 0; n < len; ++n) io[n] = 0.0;
}

// A block run's per-sample values, worked out before the lines run.
struct DelayBlockWork {
    double acc[BLOCK_SIZE];          // the running output: dry share, then each line's value
    double x[BLOCK_SIZE];            // the lines' input
    DelayDamping damping[BLOCK_SIZE];
    int offset[BLOCK_SIZE];          // read offset
    int tuned[BLOCK_SIZE];           // length of a tuned first line
};

static void prepareBlock(Instruction& ins, BlockRun& r, DelayBlockWork& work)
{
    DelaySetup& d = ins.delay;
    const int len = r.length;
    const double* io = r.top();
    if (ins.trackCount == 0) {
        const DelayDamping dm = delayDamping(d, ins.workspace->slot[3]);
        for (int n = 0; n < len; ++n) work.damping[n] = dm;
    } else {
        for (int n = 0; n < len; ++n) {
            applyTracks(ins, n);
            work.damping[n] = delayDamping(d, ins.workspace->slot[3]);
        }
    }
    for (int n = 0; n < len; ++n) {
        DelayInput in = delayInput(d, io[n]);
        work.acc[n] = in.acc;
        work.x[n] = in.x;
    }
    if (d.index == 0) {
        // The note until the voice falls silent, then none.
        const int sounding = tunedLength(r.note), silent = tunedLength(0);
        for (int n = 0; n < len; ++n) work.tuned[n] = n < r.active ? sounding : silent;
        d.delayTimes[0] = uint16_t(work.tuned[len - 1]);
    }
    for (int n = 0; n < len; ++n) work.offset[n] = nextReadOffset(d, d.hot[0].lfoPhase);
}

// One sample n of a line in a block run, its write position and damping
// state held in w and state (a tuned line's length follows the note); adds
// the value read to the sample's sum.
template <bool TUNED>
static inline void blockLineStep(DelayLineHot& line, int32_t& w, float& state, DelayBlockWork& work, int n,
                                 double feedback)
{
    const int length = TUNED ? work.tuned[n] : int(line.length);
    work.acc[n] = work.acc[n] + delayLineStep(line.buffer, length, w, state, work.offset[n], work.damping[n],
                                              feedback, work.x[n]);
}

// A unit's only line and its DC blocker while a block runs, their state
// held here: each sample runs the line, then the blocker, so that the two
// recurrences overlap.
struct SingleLine {
    DelayLineHot& line;
    DelayLineHot& dc;             // the record after the line
    DelayBlockWork& work;
    double feedback;
    bool tuned;
    int32_t w;
    float state, dcIn, dcOut;

    SingleLine(const DelaySetup& d, DelayBlockWork& blockWork)
        : line(d.hot[0]), dc(d.hot[1]), work(blockWork), feedback(d.feedback), tuned(d.index == 0),
          w(line.writeIndex), state(line.dampState), dcIn(dc.dcIn), dcOut(dc.dcOut)
    {
    }

    // Sample n; the unit's output.
    template <bool TUNED>
    double step(int n)
    {
        blockLineStep<TUNED>(line, w, state, work, n, feedback);
        return dcBlock(dcIn, dcOut, work.acc[n]);
    }

    double step(int n) { return tuned ? step<true>(n) : step<false>(n); }

    void finish(int len)
    {
        line.writeIndex = w;
        line.dampState = state;
        if (tuned) line.length = work.tuned[len - 1];
        dc.dcIn = dcIn;
        dc.dcOut = dcOut;
    }
};

template <bool TUNED>
static void runSingleLine(const DelaySetup& d, DelayBlockWork& work, int len, double* io)
{
    SingleLine line(d, work);
    for (int n = 0; n < len; ++n) io[n] = line.step<TUNED>(n);
    line.finish(len);
}

// Eight lines with fixed lengths (the song's reverberators): each sample
// runs all of them, then the DC blocker, before the next, so that the
// lines' damping recurrences and the blocker overlap instead of waiting on
// each other; the sum still adds the lines in order.
static void runEightLines(DelayLineHot* hot, DelayBlockWork& work, int len, double feedback, double* io)
{
    constexpr unsigned COUNT = 8;
    float* buffer[COUNT];
    int32_t w[COUNT];
    int length[COUNT];
    float state[COUNT];
    for (unsigned j = 0; j < COUNT; ++j) {
        buffer[j] = hot[j].buffer;
        w[j] = hot[j].writeIndex;
        length[j] = hot[j].length;
        state[j] = hot[j].dampState;
    }
    float dcIn = hot[COUNT].dcIn, dcOut = hot[COUNT].dcOut;
    for (int n = 0; n < len; ++n) {
        double sum = work.acc[n];
        const DelayDamping dm = work.damping[n];
        const double x = work.x[n];
        const int m = work.offset[n];
        for (unsigned j = 0; j < COUNT; ++j)
            sum = sum + delayLineStep(buffer[j], length[j], w[j], state[j], m, dm, feedback, x);
        io[n] = dcBlock(dcIn, dcOut, sum);
    }
    for (unsigned j = 0; j < COUNT; ++j) {
        hot[j].writeIndex = w[j];
        hot[j].dampState = state[j];
    }
    hot[COUNT].dcIn = dcIn;
    hot[COUNT].dcOut = dcOut;
}

// Any number of lines, a tuned first one included: each line through the
// whole block, then the DC blocker.
static void runLines(const DelaySetup& d, DelayBlockWork& work, int len, double* io)
{
    for (unsigned j = 0; j < d.count; ++j) {
        DelayLineHot& line = d.hot[j];
        const bool tuned = j == 0 && d.index == 0;
        int32_t w = line.writeIndex;
        float state = line.dampState;
        for (int n = 0; n < len; ++n) {
            if (tuned)
                blockLineStep<true>(line, w, state, work, n, d.feedback);
            else
                blockLineStep<false>(line, w, state, work, n, d.feedback);
        }
        line.writeIndex = w;
        line.dampState = state;
        if (tuned) line.length = work.tuned[len - 1];
    }
    DelayLineHot& dc = d.hot[d.count];
    for (int n = 0; n < len; ++n) io[n] = dcBlock(dc.dcIn, dc.dcOut, work.acc[n]);
}

// A block of samples: what runDelay does sample by sample, with the
// per-sample values (tuned length, read offset, damping, input) worked out
// first and the lines and the DC blocker then run through the block. The
// song's units have one line or eight; those run their own loops.
void delayBlock(Instruction& ins, BlockRun& r)
{
    DelaySetup& d = ins.delay;
    DelayBlockWork work;
    prepareBlock(ins, r, work);
    double* io = r.top();
    const int len = r.length;
    if (d.count == 1 && d.index == 0)
        runSingleLine<true>(d, work, len, io);
    else if (d.count == 1)
        runSingleLine<false>(d, work, len, io);
    else if (d.count == 8 && d.index != 0)
        runEightLines(d.hot, work, len, d.feedback, io);
    else
        runLines(d, work, len, io);
}

// A DelayUnit of an instrument voice that has had zero input and output for
// as long as its longest line, and whose lines then hold only zeros, stays
// idle until its input is no longer zero. Returns true when it stayed idle.
static bool stayIdle(Instruction& ins, BlockRun& r, bool zeroIn)
{
    DelayLineHot& unit = ins.delay.hot[0];
    if (!unit.drained) return false;
    if (zeroIn) {
        idleBlock(ins, r);
        return true;
    }
    unit.drained = false;
    unit.quietSamples = 0;
    return false;
}

static void watchForDrain(Instruction& ins, BlockRun& r, bool zeroIn)
{
    const DelaySetup& d = ins.delay;
    DelayLineHot& unit = d.hot[0];
    bool zeroOut = zeroIn && allZero(r.top(), r.length);
    unit.quietSamples = zeroOut ? unit.quietSamples + r.length : 0;
    int longest = 0;
    for (unsigned j = 0; j < d.count; ++j) longest = std::max(longest, int(d.hot[j].length));
    if (unit.quietSamples >= longest) {
        unit.drained = linesHoldOnlyZeros(d);
        unit.quietSamples = 0;
    }
}

void watchedDelayBlock(Instruction& ins, BlockRun& r)
{
    bool zeroIn = allZero(r.top(), r.length);
    if (stayIdle(ins, r, zeroIn)) return;
    delayBlock(ins, r);
    watchForDrain(ins, r, zeroIn);
}

// The same unit of an instrument's two voices: two single lines run side by
// side, their recurrences overlapping.
void watchedDelayPairBlock(Instruction& a, BlockRun& ra, Instruction& b, BlockRun& rb)
{
    bool zeroA = allZero(ra.top(), ra.length);
    bool zeroB = allZero(rb.top(), rb.length);
    bool idleA = stayIdle(a, ra, zeroA);
    bool idleB = stayIdle(b, rb, zeroB);
    if (!idleA && !idleB && a.delay.count == 1 && b.delay.count == 1 && ra.length == rb.length) {
        DelayBlockWork workA, workB;
        prepareBlock(a, ra, workA);
        prepareBlock(b, rb, workB);
        SingleLine lineA(a.delay, workA), lineB(b.delay, workB);
        double* ioA = ra.top();
        double* ioB = rb.top();
        for (int n = 0; n < ra.length; ++n) {
            ioA[n] = lineA.step(n);
            ioB[n] = lineB.step(n);
        }
        lineA.finish(ra.length);
        lineB.finish(rb.length);
    } else {
        if (!idleA) delayBlock(a, ra);
        if (!idleB) delayBlock(b, rb);
    }
    if (!idleA) watchForDrain(a, ra, zeroA);
    if (!idleB) watchForDrain(b, rb, zeroB);
}
