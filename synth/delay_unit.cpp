#include "delay_unit.h"

#include "delay_block.h"
#include "program.h"

DelayLineHot delayLineHot[DELAY_LINE_COUNT];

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
    DelaySetup d{};
    d.pregain = p[0];
    d.dry = p[1];
    d.feedback = p[2];
    d.damp = p[3];
    double r = p[4];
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
    double period = 1.0 / (exp2Real(double(note) * double(ONE_TWELFTH)) * double(NOTE_FREQ_BASE));
    return uint16_t(int(std::nearbyint(period)));
}

uint16_t tunedLength(int note)
{
    // Notes are bytes: their lengths are worked out once each.
    static uint16_t known[128];
    if (note < 0 || note > 127) return computeTunedLength(note);
    if (known[note] == 0) known[note] = computeTunedLength(note);
    return known[note];
}

// Advances the modulation phase kept in `lfoPhase` and returns the read
// offset. Units with the same modulation whose phases are equal get the same
// offset: the last one worked out is remembered.
int readOffset(double modStep, double modDepth, float& lfoPhase)
{
    static double lastStep = -1, lastDepth = -1;
    static float lastStoredPhase, lastNewPhase;
    static int lastOffset;
    if (modStep == lastStep && modDepth == lastDepth && lfoPhase == lastStoredPhase) {
        lfoPhase = lastNewPhase;
        return lastOffset;
    }
    lastStep = modStep;
    lastDepth = modDepth;
    lastStoredPhase = lfoPhase;
    double phase = rem1(modStep + double(lfoPhase) + 1.0);
    lfoPhase = float(phase);
    lastNewPhase = lfoPhase;
    lastOffset = int(std::nearbyint((1.0 + std::sin(TWO_PI * phase)) * modDepth));
    return lastOffset;
}

namespace {

// The unit's lines as the interpreter finds them: the records at the cursor.
struct RecordLines {
    DelayLine* lines;
    const uint16_t* times;
    unsigned index;
    unsigned count;

    int length(unsigned j) const { return times[index + j]; }
    int32_t& writeIndex(unsigned j) { return lines[j].writeIndex; }
    float& dampState(unsigned j) { return lines[j].dampState; }
    float* buffer(unsigned j) { return lines[j].delayBuffer; }
    float& dcIn() { return lines[count].dcIn; }
    float& dcOut() { return lines[count].dcOut; }
};

// The same lines as a compiled render keeps them.
struct HotLines {
    DelayLineHot* hot;
    unsigned count;

    int length(unsigned j) const { return hot[j].length; }
    int32_t& writeIndex(unsigned j) { return hot[j].writeIndex; }
    float& dampState(unsigned j) { return hot[j].dampState; }
    float* buffer(unsigned j) { return hot[j].buffer; }
    float& dcIn() { return hot[count].dcIn; }
    float& dcOut() { return hot[count].dcOut; }
};

// The lines and the DC blocker, with the read offset m known.
template <typename Lines>
inline double runLines(const DelaySetup& d, const UnitWorkspace& ws, Lines lines, int m, double x0)
{
    double acc = x0 * d.dry;
    double x = x0 * d.pregain * d.pregain;
    double keep = (1.0 - d.damp) - double(ws.slot[3]);
    double damp = d.damp + double(ws.slot[3]);
    double feedback = d.feedback;
    unsigned count = lines.count;
    for (unsigned j = 0; j < count; ++j) {
        int length = lines.length(j);
        float* buffer = lines.buffer(j);
        int w = lines.writeIndex(j);
        int p = w + m;
        if (p >= length) p -= length;          // one subtraction, not a remainder
        double v = buffer[p];
        acc = acc + v;
        double s = v * keep + damp * double(lines.dampState(j));
        lines.dampState(j) = float(s);
        buffer[w] = float(s * feedback + x);
        w = w + 1;
        if (w >= length) w -= length;
        lines.writeIndex(j) = w;
    }
    double y = acc + (DC_POLE * double(lines.dcOut()) - double(lines.dcIn()));
    lines.dcIn() = float(acc);
    lines.dcOut() = float(y);
    return y;
}

}  // namespace

double delayStep(const Voice& voice, const UnitWorkspace& ws, const DelaySetup& d, DelayLine* lines, double x0)
{
    if (d.index == 0) d.delayTimes[0] = tunedLength(voice.note);
    int m = readOffset(d.modStep, d.modDepth, lines[0].lfoPhase);
    return runLines(d, ws, RecordLines{lines, d.delayTimes, d.index, d.count}, m, x0);
}

void delayUnit(UnitCall& call)
{
    ParamReader& params = call.run.params;
    unsigned count = scaleParams(params, 8);
    unsigned index = params.position[-2];       // the seventh byte, raw
    DelaySetup d = delaySetup(params.scratch, index, count, call.run.delayTimes);
    DelayLinePool& pool = *call.run.pool;
    DelayLine* lines = &pool.lines[pool.cursor];
    pool.cursor += int(count);
    double& x = top(*call.run.stack);
    x = delayStep(call.voice, call.workspace, d, lines, x);
}

// One sample of a compiled DelayUnit for a voice with `note`.
static inline double hotDelayStep(Instruction& ins, int note, double x0)
{
    DelaySetup& d = ins.delay;
    DelayLineHot* hot = d.hot;
    hot[0].drained = false;                    // only block runs watch for it
    hot[0].quietSamples = 0;
    if (d.index == 0) {
        uint16_t length = tunedLength(note);
        d.delayTimes[0] = length;
        hot[0].length = length;
    }
    int m;
    if (d.fixedOffset) {
        m = d.offset;
    } else {
        float before = hot[0].lfoPhase;
        m = readOffset(d.modStep, d.modDepth, hot[0].lfoPhase);
        // With no modulation step, once the phase comes out of a run as it
        // went in, every later run is the same run: the offset stays.
        if (d.modStep == 0.0 && std::bit_cast<uint32_t>(before) == std::bit_cast<uint32_t>(hot[0].lfoPhase)) {
            d.fixedOffset = true;
            d.offset = m;
        }
    }
    return runLines(d, *ins.workspace, HotLines{hot, d.count}, m, x0);
}

static double* runDelay(Instruction& ins, double* sp)
{
    sp[-1] = hotDelayStep(ins, ins.voice->note, sp[-1]);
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
    pool.cursor += int(count);
    ins.run = runDelay;
    // The GlobalVoice's output is the soundtrack, where a zero's sign shows.
    bool global = &call.voice == call.run.voices + GLOBAL_VOICE;
    ins.block = global ? delayBlock : watchedDelayBlock;
    ins.pairBlock = global ? nullptr : watchedDelayPairBlock;
}
