/*
 * Sets up a unit of parallel feedback delay lines and runs it one sample at a time. The line state
 * is copied from the pool into one table before rendering and copied back afterwards. In between,
 * preparation decodes the parameters, claims consecutive records of that table and picks the
 * entries that will run the unit. Per sample, one read offset and one damping pair serve all the
 * lines, whose sum then passes through the DC blocker.
 */
#include "delay_unit.h"

#include "delay_block.h"
#include "program.h"

DelayLineHot delayLineHot[DELAY_LINE_COUNT];

// Buffer and length are not set here; prepareDelay fills them in for the records a unit claims.
void loadDelayLineHot(const DelayLinePool& pool, int records)
{
    for (int r = 0; r < records; ++r) {
        const DelayLine& line = pool.lines[r];
        delayLineHot[r].writeIndex = line.writeIndex;
        delayLineHot[r].dampState = line.dampState;
        delayLineHot[r].dcIn = line.dcIn;
        delayLineHot[r].dcOut = line.dcOut;
        delayLineHot[r].lfoPhase = line.lfoPhase;
        delayLineHot[r].drained = false;
        delayLineHot[r].quietSamples = 0;
    }
}

void storeDelayLineHot(DelayLinePool& pool, int records)
{
    for (int r = 0; r < records; ++r) {
        DelayLine& line = pool.lines[r];
        line.writeIndex = delayLineHot[r].writeIndex;
        line.dampState = delayLineHot[r].dampState;
        line.dcIn = delayLineHot[r].dcIn;
        line.dcOut = delayLineHot[r].dcOut;
        line.lfoPhase = delayLineHot[r].lfoPhase;
    }
}

DelaySetup delaySetup(const float* p, unsigned index, unsigned count, uint16_t* delayTimes)
{
    // Zeroing leaves fixedOffset false, so the offset is worked out until nextReadOffset finds it
    // constant.
    DelaySetup d{};
    d.pregain = p[0];
    d.dry = p[1];
    d.feedback = p[2];
    d.damp = p[3];
    double r = p[4];
    // For r = 0.5 this is 0.0625 / 1024, one modulation cycle in 16384 samples.
    d.modStep = r * r * r * r / DELAY_MOD_SCALE;
    double e = p[5];
    d.modDepth = e * e * e * e * DELAY_MOD_SCALE;
    d.index = index;
    d.count = count;
    d.delayTimes = delayTimes;
    return d;
}

static uint16_t computeTunedLength(int note)
{
    double period = 1.0 / (std::exp2(double(note) * double(ONE_TWELFTH)) * double(NOTE_FREQ_BASE));
    return uint16_t(int(std::nearbyint(period)));
}

uint16_t tunedLength(int note)
{
    // Notes are bytes: their lengths are worked out once each.
    static uint16_t known[128];
    if (note < 0 || note > 127) return computeTunedLength(note);
    // Zero can mark an unfilled entry because no note in range has that length: even note 127
    // gives 7.
    if (known[note] == 0) known[note] = computeTunedLength(note);
    return known[note];
}

// Units with the same modulation whose phases are equal get the same
// offset: the last one worked out is remembered.
int readOffset(double modStep, double modDepth, float& lfoPhase)
{
    // Both start at -1, which fourth powers never give, so the first call cannot match.
    static double lastStep = -1, lastDepth = -1;
    static float lastStoredPhase, lastNewPhase;
    static int lastOffset;
    if (modStep == lastStep && modDepth == lastDepth && lfoPhase == lastStoredPhase) {
        lfoPhase = lastNewPhase;
        return lastOffset;
    }
    lastStep = modStep;
    lastDepth = modDepth;
    // Must be kept before advanceModPhase overwrites lfoPhase, as it is the key for the next
    // lookup.
    lastStoredPhase = lfoPhase;
    double phase = advanceModPhase(modStep, lfoPhase);
    lastNewPhase = lfoPhase;
    // The sine is raised to 0..2, so the offset is never negative: a depth of 64 swings it between
    // 0 and 128.
    lastOffset = int(std::nearbyint((1.0 + std::sin(TWO_PI * phase)) * modDepth));
    return lastOffset;
}

// One sample of a decoded DelayUnit, on its lines as the render keeps them.
static double* runDelay(Instruction& ins, double* sp)
{
    DelaySetup& d = ins.delay;
    DelayLineHot* hot = d.hot;
    // This run may write sound into the lines; a drained flag left set would let a later block run
    // skip them.
    hot[0].drained = false;                    // only block runs watch for it
    hot[0].quietSamples = 0;
    if (d.index == 0) {
        uint16_t length = tunedLength(ins.voice->note);
        d.delayTimes[0] = length;
        hot[0].length = length;
    }
    int m = nextReadOffset(d, hot[0].lfoPhase);
    DelayInput in = delayInput(d, sp[-1]);
    DelayDamping dm = delayDamping(d, ins.workspace->slot[3]);
    double acc = in.acc;
    for (unsigned j = 0; j < d.count; ++j) {
        DelayLineHot& line = hot[j];
        acc = acc + delayLineStep(line.buffer, line.length, line.writeIndex, line.dampState, m, dm, d.feedback, in.x);
    }
    // The blocker's state sits in the record after the last line, and the result replaces the
    // input on the stack.
    sp[-1] = dcBlock(hot[d.count].dcIn, hot[d.count].dcOut, acc);
    return sp;
}

void prepareDelay(UnitCall& call, Instruction& ins)
{
    ParamReader& params = call.run.params;
    unsigned count = scaleParams(params, 8);
    unsigned index = params.position[-2];
    ins.delay = delaySetup(params.scratch, index, count, call.run.delayTimes);
    DelayLinePool& pool = *call.run.pool;
    ins.delay.hot = &delayLineHot[pool.cursor];
    for (unsigned j = 0; j < count; ++j) {
        delayLineHot[pool.cursor + j].buffer = pool.lines[pool.cursor + j].delayBuffer;
        delayLineHot[pool.cursor + j].length = call.run.delayTimes[index + j];
    }
    // Moves past the lines only, so the next unit's first record also holds this unit's DC state;
    // the two use different fields of it.
    pool.cursor += int(count);
    ins.run = runDelay;
    // The GlobalVoice's output is the soundtrack, where a zero's sign shows.
    bool global = &call.voice == call.run.voices + GLOBAL_VOICE;
    ins.block = global ? delayBlock : watchedDelayBlock;
    ins.pairBlock = global ? nullptr : watchedDelayPairBlock;
}
