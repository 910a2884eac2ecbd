// Each unit as the interpreter runs it: its parameter bytes read from the
// ParamStream and scaled anew on every run, then the unit's one-sample
// arithmetic on the SignalStack, the voice's slots and the pool's records.
#include "interpreter.h"

#include "unit_table.h"

namespace {

void envelopeUnit(UnitCall& call)
{
    scaleParams(call.run.params, 5);
    EnvelopeSetup e = envelopeSetup(call.run.params.scratch);
    push(*call.run.stack, envelopeStep(call.voice.note, call.voice.releaseCount, call.workspace, e));
}

void oscillatorUnit(UnitCall& call)
{
    unsigned flags = scaleParams(call.run.params, 7);
    OscillatorSetup o = oscillatorSetup(call.run.params.scratch, flags, call.run.noiseSeed);
    int32_t* seed = call.run.noiseSeed;
    push(*call.run.stack, oscillatorStep(call.voice.note, call.workspace, o, [seed] { return noiseDraw(*seed); }));
}

void filterUnit(UnitCall& call)
{
    unsigned flags = scaleParams(call.run.params, 3);
    FilterSetup f = filterSetup(call.run.params.scratch, flags);
    double& x = top(*call.run.stack);
    x = filterStep(call.voice.note, call.workspace, f, x);
}

void distortionUnit(UnitCall& call)
{
    scaleParams(call.run.params, 2);
    DistortionSetup d = distortionSetup(call.run.params.scratch);
    double& x = top(*call.run.stack);
    x = distortionStep(call.voice.note, call.workspace, d, x);
}

// The unit's lines are the records at the pool's cursor; the record after
// the last line keeps the DC blocker.
void delayUnit(UnitCall& call)
{
    ParamReader& params = call.run.params;
    unsigned count = scaleParams(params, 8);
    unsigned index = params.position[-2];       // the seventh byte, raw
    DelaySetup d = delaySetup(params.scratch, index, count, call.run.delayTimes);
    DelayLinePool& pool = *call.run.pool;
    DelayLine* lines = &pool.lines[pool.cursor];
    pool.cursor += int(count);

    if (index == 0) d.delayTimes[0] = tunedLength(call.voice.note);
    int m = readOffset(d.modStep, d.modDepth, lines[0].lfoPhase);
    double& x0 = top(*call.run.stack);
    DelayInput in = delayInput(d, x0);
    DelayDamping dm = delayDamping(d, call.workspace.slot[3]);
    double acc = in.acc;
    for (unsigned j = 0; j < count; ++j) {
        DelayLine& line = lines[j];
        int length = d.delayTimes[index + j];
        acc = acc + delayLineStep(line.delayBuffer, length, line.writeIndex, line.dampState, m, dm, d.feedback, in.x);
    }
    x0 = dcBlock(lines[count].dcIn, lines[count].dcOut, acc);
}

// Runs a routing step on the SignalStack.
template <typename Step>
void onStack(SignalStack& stack, Step step)
{
    double* sp = step(stack.value + stack.depth);
    stack.depth = int(sp - stack.value);
}

void stackOpUnit(UnitCall& call)
{
    unsigned code = scaleParams(call.run.params, 1);
    onStack(*call.run.stack, [&](double* sp) { return stackOpStep(code, call.voice.note, sp); });
}

void storeUnit(UnitCall& call)
{
    StoreSetup s = storeSetup(call);
    onStack(*call.run.stack, [&](double* sp) { return storeStep(s, sp); });
}

void panUnit(UnitCall& call)
{
    scaleParams(call.run.params, 1);
    PanSetup p = panSetup(call.run.params.scratch);
    onStack(*call.run.stack, [&](double* sp) { return panStep(call.workspace, p, sp); });
}

void outputUnit(UnitCall& call)
{
    scaleParams(call.run.params, 2);
    OutputSetup o = outputSetup(call.run.params.scratch);
    onStack(*call.run.stack, [&](double* sp) { return outputStep(call.voice, call.workspace, o, sp); });
}

// Sums the selected pair over the 28 instrument voices, in voice order, as
// they stand: in the render, after every instrument has run the sample.
void accumulateUnit(UnitCall& call)
{
    unsigned selector = scaleParams(call.run.params, 1);
    double left = 0.0;
    double right = 0.0;
    for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
        const Voice& voice = call.run.voices[v];
        const float* pair = selector == ACCUMULATE_AUX ? voice.auxOut : voice.mainOut;
        left = left + double(pair[0]);
        right = right + double(pair[1]);
    }
    push(*call.run.stack, right);
    push(*call.run.stack, left);
}

void loadUnit(UnitCall& call)
{
    scaleParams(call.run.params, 1);
    LoadSetup l = loadSetup(call.run.params.scratch);
    onStack(*call.run.stack, [&](double* sp) { return loadStep(call.workspace, l, sp); });
}

}  // namespace

const UnitFunction InterpretTable[OPCODE_COUNT] = {
    nullptr,          // 0 ends a chain
    envelopeUnit,     // 1
    oscillatorUnit,   // 2
    filterUnit,       // 3
    distortionUnit,   // 4
    delayUnit,        // 5
    stackOpUnit,      // 6
    storeUnit,        // 7
    panUnit,          // 8
    outputUnit,       // 9
    accumulateUnit,   // 10
    loadUnit,         // 11
};
