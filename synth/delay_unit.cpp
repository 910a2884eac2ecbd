#include "delay_unit.h"

#include "program.h"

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

uint16_t tunedLength(int note)
{
    double period = 1.0 / (exp2Real(double(note) * double(ONE_TWELFTH)) * double(NOTE_FREQ_BASE));
    return uint16_t(int(std::nearbyint(period)));
}

static int readOffset(DelaySetup& d, DelayLine& first)
{
    if (d.fixedOffset) return d.offset;        // the phase stays where it is
    double phase = rem1(d.modStep + double(first.lfoPhase) + 1.0);
    first.lfoPhase = float(phase);
    return int(std::nearbyint((1.0 + std::sin(TWO_PI * phase)) * d.modDepth));
}

double delayStep(const Voice& voice, const UnitWorkspace& ws, DelaySetup& d, DelayLine* lines, double x0)
{
    uint16_t* times = d.delayTimes;
    if (d.index == 0) times[0] = tunedLength(voice.note);
    double acc = x0 * d.dry;
    double x = x0 * d.pregain * d.pregain;
    int m = readOffset(d, lines[0]);
    double keep = (1.0 - d.damp) - double(ws.slot[3]);
    double damp = d.damp + double(ws.slot[3]);
    for (unsigned j = 0; j < d.count; ++j) {
        DelayLine& line = lines[j];
        int length = times[d.index + j];
        int w = line.writeIndex;
        int p = w + m;
        if (p >= length) p -= length;          // one subtraction, not a remainder
        double v = line.delayBuffer[p];
        acc = acc + v;
        double s = v * keep + damp * double(line.dampState);
        line.dampState = float(s);
        line.delayBuffer[w] = float(s * d.feedback + x);
        w = w + 1;
        if (w >= length) w -= length;
        line.writeIndex = w;
    }
    DelayLine& dc = lines[d.count];
    double y = acc + (DC_POLE * double(dc.dcOut) - double(dc.dcIn));
    dc.dcIn = float(acc);
    dc.dcOut = float(y);
    return y;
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

static double* runDelay(Instruction& ins, double* sp)
{
    DelaySetup& d = ins.delay;
    if (!d.fixedOffset && d.modStep == 0.0) {
        // With no modulation step a phase that the wrap maps onto itself
        // stays for good, and so does the read offset: compute it once.
        double stored = d.lines[0].lfoPhase;
        double phase = rem1(d.modStep + stored + 1.0);
        if (phase == stored && std::signbit(phase) == std::signbit(stored)) {
            d.offset = int(std::nearbyint((1.0 + std::sin(TWO_PI * phase)) * d.modDepth));
            d.fixedOffset = true;
        }
    }
    sp[-1] = delayStep(*ins.voice, *ins.workspace, d, d.lines, sp[-1]);
    return sp;
}

void prepareDelay(UnitCall& call, Instruction& ins)
{
    ParamReader& params = call.run.params;
    unsigned count = scaleParams(params, 8);
    unsigned index = params.position[-2];
    ins.delay = delaySetup(params.scratch, index, count, call.run.delayTimes);
    DelayLinePool& pool = *call.run.pool;
    ins.delay.lines = &pool.lines[pool.cursor];
    pool.cursor += int(count);
    ins.run = runDelay;
}
