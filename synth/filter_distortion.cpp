// The Filter and the Distortion, each unit in one place: its setup, its step
// (one sample), its run (the step for a decoded unit), its block run and its
// preparation, which decodes it and picks its entries.
#include "filter_distortion.h"

#include "program.h"

// The top value through `step` in the samples in which the voice sounds;
// in the others it passes unchanged, and the unit's slots still follow
// their tracks.
template <typename Step>
static inline void whileSounding(Instruction& ins, BlockRun& r, Step step)
{
    double* x = r.top();
    const int end = r.active < r.length ? r.active : r.length;
    for (int n = 0; n < end; ++n) {
        applyTracks(ins, n);
        x[n] = step(x[n]);
    }
    for (int n = end; n < r.length; ++n) applyTracks(ins, n);
}

FilterSetup filterSetup(const float* p, unsigned flags)
{
    return {p[0], p[1], flags};
}

double filterStep(int note, UnitWorkspace& ws, const FilterSetup& f, double x)
{
    if (note == 0) return x;             // frozen; the input passes
    float r = float(f.resonance + double(ws.slot[5]));
    double fq = f.frequency + double(ws.slot[4]);
    float k = float(fq * fq);
    double band = ws.slot[2];                  // from the previous sample
    // The order matters: low uses the previous band, high uses the new low, and the new band uses
    // the new high.
    double low = double(k) * band + double(ws.slot[0]);
    ws.slot[0] = float(low);
    double high = (x - low) - double(r) * band;
    ws.slot[1] = float(high);
    ws.slot[2] = float(double(k) * high + band);
    // Each term is read back from its slot, as stored.
    double out = 0.0;
    // The bits add up: low together with low-minus-high counts low twice. With no bit set the
    // output is 0, though the slots have still advanced.
    if (f.flags & FILTER_LOW) out = out + double(ws.slot[0]);
    if (f.flags & FILTER_HIGH) out = out + double(ws.slot[1]);
    if (f.flags & FILTER_BAND) out = out + double(ws.slot[2]);
    if (f.flags & FILTER_LOW_MINUS_HIGH) {
        out = out + double(ws.slot[0]);
        out = out - double(ws.slot[1]);
    }
    return out;
}

static double* runFilter(Instruction& ins, double* sp)
{
    sp[-1] = filterStep(ins.voice->note, *ins.workspace, ins.filter, sp[-1]);
    return sp;
}

static void filterBlock(Instruction& ins, BlockRun& r)
{
    // r.note will do instead of noteAt, since the step runs only in samples before r.active.
    whileSounding(ins, r, [&](double x) { return filterStep(r.note, *ins.workspace, ins.filter, x); });
}

void prepareFilter(UnitCall& call, Instruction& ins)
{
    unsigned flags = scaleParams(call.run.params, 3);
    ins.filter = filterSetup(call.run.params.scratch, flags);
    ins.run = runFilter;
    ins.block = filterBlock;
}

// The squared hold is the fraction of a new value due per sample. A hold of 0.5 gives 0.25: the
// counter runs 0.75, 0.5, 0.25, then reaches 0 and a fresh value is taken, one in every four
// samples. A hold of 1 refreshes on every sample, and with 0 a positive counter never runs down.
DistortionSetup distortionSetup(const float* p)
{
    double hold = p[1];
    return {waveshaperCurve(p[0]), hold * hold};
}

double distortionStep(int note, UnitWorkspace& ws, const DistortionSetup& d, double x)
{
    if (note == 0) return x;
    double counter = double(ws.slot[1]) - d.holdStep;
    ws.slot[1] = float(counter);
    if (counter > 0.0) return ws.slot[0];      // hold the stored value
    ws.slot[1] = float(counter + 1.0);
    double y = waveshape(x, d.drive);
    ws.slot[0] = float(y);
    return y;
}

static double* runDistortion(Instruction& ins, double* sp)
{
    sp[-1] = distortionStep(ins.voice->note, *ins.workspace, ins.distortion, sp[-1]);
    return sp;
}

static void distortionBlock(Instruction& ins, BlockRun& r)
{
    whileSounding(ins, r, [&](double x) { return distortionStep(r.note, *ins.workspace, ins.distortion, x); });
}

void prepareDistortion(UnitCall& call, Instruction& ins)
{
    scaleParams(call.run.params, 2);
    ins.distortion = distortionSetup(call.run.params.scratch);
    ins.run = runDistortion;
    ins.block = distortionBlock;
}
