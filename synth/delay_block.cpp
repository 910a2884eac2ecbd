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
                hot[0].lfoPhase = float(rem1(d.modStep + double(before) + 1.0));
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
                w = w + 1;
                if (w >= length) w -= length;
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

static bool allZero(const double* values, int n)
{
    for (int k = 0; k < n; ++k)
        if (values[k] != 0.0) return false;
    return true;
}

// A block run's per-sample values, worked out before the lines run.
struct DelayBlockWork {
    double acc[BLOCK_SIZE];      // the running output: dry share, then each line's value
    double x[BLOCK_SIZE];        // the lines' input
    double keep[BLOCK_SIZE];     // (1 - D) - slot 3
    double damp[BLOCK_SIZE];     // D + slot 3
    int offset[BLOCK_SIZE];      // read offset
    int tuned[BLOCK_SIZE];       // length of a tuned first line
};

static void prepareBlock(Instruction& ins, BlockRun& r, DelayBlockWork& work)
{
    DelaySetup& d = ins.delay;
    DelayLineHot* hot = d.hot;
    const int len = r.length;
    const double* io = r.top();
    if (ins.trackCount == 0) {
        const double slot3 = ins.workspace->slot[3];
        const double keep = (1.0 - d.damp) - slot3, damp = d.damp + slot3;
        for (int n = 0; n < len; ++n) {
            work.keep[n] = keep;
            work.damp[n] = damp;
        }
    } else {
        for (int n = 0; n < len; ++n) {
            applyTracks(ins, n);
            double slot3 = ins.workspace->slot[3];
            work.keep[n] = (1.0 - d.damp) - slot3;
            work.damp[n] = d.damp + slot3;
        }
    }
    const double dry = d.dry, pregain = d.pregain;
    for (int n = 0; n < len; ++n) {
        work.acc[n] = io[n] * dry;
        work.x[n] = io[n] * pregain * pregain;
    }
    if (d.index == 0) {
        // The note until the voice falls silent, then none.
        const int sounding = tunedLength(r.note), silent = tunedLength(0);
        for (int n = 0; n < len; ++n) work.tuned[n] = n < r.active ? sounding : silent;
        d.delayTimes[0] = uint16_t(work.tuned[len - 1]);
    }
    if (d.fixedOffset) {
        for (int n = 0; n < len; ++n) work.offset[n] = d.offset;
        return;
    }
    for (int n = 0; n < len; ++n) {
        if (d.fixedOffset) {
            work.offset[n] = d.offset;
            continue;
        }
        float before = hot[0].lfoPhase;
        work.offset[n] = readOffset(d.modStep, d.modDepth, hot[0].lfoPhase);
        if (d.modStep == 0.0 && std::bit_cast<uint32_t>(before) == std::bit_cast<uint32_t>(hot[0].lfoPhase)) {
            d.fixedOffset = true;
            d.offset = work.offset[n];
        }
    }
}

// One line through the block. The length is fixed, or per sample for a tuned line.
template <bool TUNED>
static inline void lineStep(DelayLineHot& line, int& w, float& state, DelayBlockWork& work, int n, double feedback)
{
    const int length = TUNED ? work.tuned[n] : line.length;
    int p = w + work.offset[n];
    if (p >= length) p -= length;          // one subtraction, not a remainder
    double v = line.buffer[p];
    work.acc[n] = work.acc[n] + v;
    double s = v * work.keep[n] + work.damp[n] * double(state);
    state = float(s);
    line.buffer[w] = float(s * feedback + work.x[n]);
    w = w + 1;
    if (w >= length) w -= length;
}

// The DC blocker of a unit: its two fields, kept while a block runs.
struct DcBlocker {
    float in, out;

    double step(double acc)
    {
        double y = acc + (DC_POLE * double(out) - double(in));
        in = float(acc);
        out = float(y);
        return y;
    }
};

// A unit's only line and its DC blocker, sample by sample: the two
// recurrences overlap. The output replaces the input in io.
template <bool TUNED>
static void runSingleLine(DelayLineHot& line, DelayBlockWork& work, int len, double feedback, DcBlocker& dc, double* io)
{
    int w = line.writeIndex;
    float state = line.dampState;
    for (int n = 0; n < len; ++n) {
        lineStep<TUNED>(line, w, state, work, n, feedback);
        io[n] = dc.step(work.acc[n]);
    }
    line.writeIndex = w;
    line.dampState = state;
    if (TUNED) line.length = work.tuned[len - 1];
}

// Several lines: each sample runs all of them, then the DC blocker, before
// the next, so that the lines' damping recurrences and the blocker overlap
// instead of waiting on each other; the sum still adds the lines in order.
// COUNT is the number of lines when known here (0: given by `lines`).
template <unsigned COUNT>
static void runLinesSideBySide(DelayLineHot* hot, unsigned lines, DelayBlockWork& work, int len, double feedback,
                               DcBlocker& dc, double* io)
{
    constexpr unsigned MAX = 16;
    const unsigned count = COUNT ? COUNT : lines;
    float* buffer[MAX];
    int w[MAX], length[MAX];
    float state[MAX];
    for (unsigned j = 0; j < count; ++j) {
        buffer[j] = hot[j].buffer;
        w[j] = hot[j].writeIndex;
        length[j] = hot[j].length;
        state[j] = hot[j].dampState;
    }
    for (int n = 0; n < len; ++n) {
        double sum = work.acc[n];
        const double k = work.keep[n], dm = work.damp[n], in = work.x[n];
        const int m = work.offset[n];
        for (unsigned j = 0; j < count; ++j) {
            int p = w[j] + m;
            if (p >= length[j]) p -= length[j];
            double v = buffer[j][p];
            sum = sum + v;
            double sv = v * k + dm * double(state[j]);
            state[j] = float(sv);
            buffer[j][w[j]] = float(sv * feedback + in);
            int next = w[j] + 1;
            if (next >= length[j]) next -= length[j];
            w[j] = next;
        }
        io[n] = dc.step(sum);
    }
    for (unsigned j = 0; j < count; ++j) {
        hot[j].writeIndex = w[j];
        hot[j].dampState = state[j];
    }
}

// A block of samples: what hotDelayStep does sample by sample, with the
// per-sample values (tuned length, read offset, damping, input) worked out
// first and the lines and the DC blocker then run through the block.
void delayBlock(Instruction& ins, BlockRun& r)
{
    DelaySetup& d = ins.delay;
    DelayBlockWork work;
    prepareBlock(ins, r, work);
    DelayLineHot& dcRecord = d.hot[d.count];
    DcBlocker dc{dcRecord.dcIn, dcRecord.dcOut};
    double* io = r.top();
    const int len = r.length;
    if (d.count == 1) {
        if (d.index == 0)
            runSingleLine<true>(d.hot[0], work, len, d.feedback, dc, io);
        else
            runSingleLine<false>(d.hot[0], work, len, d.feedback, dc, io);
    } else if (d.count == 8 && d.index != 0) {
        runLinesSideBySide<8>(d.hot, d.count, work, len, d.feedback, dc, io);
    } else if (d.count <= 16 && d.index != 0) {
        runLinesSideBySide<0>(d.hot, d.count, work, len, d.feedback, dc, io);
    } else {
        for (unsigned j = 0; j < d.count; ++j) {
            DelayLineHot& line = d.hot[j];
            int w = line.writeIndex;
            float state = line.dampState;
            for (int n = 0; n < len; ++n) {
                if (j == 0 && d.index == 0)
                    lineStep<true>(line, w, state, work, n, d.feedback);
                else
                    lineStep<false>(line, w, state, work, n, d.feedback);
            }
            line.writeIndex = w;
            line.dampState = state;
            if (j == 0 && d.index == 0) line.length = work.tuned[len - 1];
        }
        for (int n = 0; n < len; ++n) io[n] = dc.step(work.acc[n]);
    }
    dcRecord.dcIn = dc.in;
    dcRecord.dcOut = dc.out;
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
        DelayLineHot& lineA = a.delay.hot[0];
        DelayLineHot& lineB = b.delay.hot[0];
        DelayLineHot& dcRecordA = a.delay.hot[1];
        DelayLineHot& dcRecordB = b.delay.hot[1];
        DcBlocker dcA{dcRecordA.dcIn, dcRecordA.dcOut}, dcB{dcRecordB.dcIn, dcRecordB.dcOut};
        double* ioA = ra.top();
        double* ioB = rb.top();
        int wA = lineA.writeIndex, wB = lineB.writeIndex;
        float sA = lineA.dampState, sB = lineB.dampState;
        const bool tunedA = a.delay.index == 0, tunedB = b.delay.index == 0;
        const double fA = a.delay.feedback, fB = b.delay.feedback;
        for (int n = 0; n < ra.length; ++n) {
            if (tunedA)
                lineStep<true>(lineA, wA, sA, workA, n, fA);
            else
                lineStep<false>(lineA, wA, sA, workA, n, fA);
            if (tunedB)
                lineStep<true>(lineB, wB, sB, workB, n, fB);
            else
                lineStep<false>(lineB, wB, sB, workB, n, fB);
            ioA[n] = dcA.step(workA.acc[n]);
            ioB[n] = dcB.step(workB.acc[n]);
        }
        lineA.writeIndex = wA;
        lineA.dampState = sA;
        lineB.writeIndex = wB;
        lineB.dampState = sB;
        if (tunedA) lineA.length = workA.tuned[ra.length - 1];
        if (tunedB) lineB.length = workB.tuned[rb.length - 1];
        dcRecordA.dcIn = dcA.in;
        dcRecordA.dcOut = dcA.out;
        dcRecordB.dcIn = dcB.in;
        dcRecordB.dcOut = dcB.out;
    } else {
        if (!idleA) delayBlock(a, ra);
        if (!idleB) delayBlock(b, rb);
    }
    if (!idleA) watchForDrain(a, ra, zeroA);
    if (!idleB) watchForDrain(b, rb, zeroB);
}
