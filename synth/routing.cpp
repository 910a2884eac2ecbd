// The routing units in opcode order, each in one place: its setup (its
// parameters as it uses them) where it has one, its step (one sample on
// the SignalStack), its run (the step for a decoded unit), its block run
// and its preparation, which decodes it and picks its entries. In a block
// run the values beneath the top are r.below(k).
#include "routing.h"

#include <cmath>

#include "program.h"

// Scaled byte b/128 to the signed factor b/64 - 1.
static double signedAmount(float p) { return (double(p) - 0.5) * 2.0; }

// StackOp (6): the stack's own operations, chosen by the code byte: drop,
// add, multiply, duplicate, swap, add or multiply keeping the operand, the
// same on pairs, and pushing the voice's note.
double* stackOpStep(unsigned code, int note, double* sp)
{
    // Pushing the note takes nothing from the stack, which may be empty (a
    // global chain's is): every other code reads the top first.
    if (code == STACK_PUSH_NOTE) {
        sp[0] = double(note) * 0.0078125;
        return sp + 1;
    }
    double a = sp[-1];
    switch (code) {
    case STACK_DROP:
        return sp - 1;
    case STACK_ADD:
        sp[-2] = sp[-2] + a;
        return sp - 1;
    case STACK_MUL:
        sp[-2] = sp[-2] * a;
        return sp - 1;
    case STACK_DUP:
        sp[0] = a;
        return sp + 1;
    case STACK_SWAP:
        sp[-1] = sp[-2];
        sp[-2] = a;
        return sp;
    case STACK_ADD_KEEP:
        sp[-1] = a + sp[-2];
        return sp;
    case STACK_MUL_KEEP:
        sp[-1] = a * sp[-2];
        return sp;
    case STACK_ADD_PAIR:
        sp[-3] = a + sp[-3];
        sp[-4] = sp[-2] + sp[-4];
        return sp - 2;
    default:                                   // 10 and every unknown code
        sp[-3] = a * sp[-3];
        sp[-4] = sp[-2] * sp[-4];
        return sp - 2;
    }
}

static double* runStackOp(Instruction& ins, double* sp) { return stackOpStep(ins.stackOp.code, ins.voice->note, sp); }

// Block runs. Values beneath the top are r.below(k).
static void stackOpBlock(Instruction& ins, BlockRun& r)
{
    const int len = r.length;
    // The cases mirror stackOpStep. top and below count from r.depth, so each case takes its
    // pointers before it changes the depth.
    switch (ins.stackOp.code) {
    case STACK_DROP:
        r.depth -= 1;
        return;
    case STACK_ADD: {
        double *a = r.top(), *b = r.below(1);
        for (int n = 0; n < len; ++n) b[n] = b[n] + a[n];
        r.depth -= 1;
        return;
    }
    case STACK_MUL: {
        double *a = r.top(), *b = r.below(1);
        for (int n = 0; n < len; ++n) b[n] = b[n] * a[n];
        r.depth -= 1;
        return;
    }
    case STACK_DUP: {
        // Taken before the push, after which the top would be the new, still unfilled entry.
        double* a = r.top();
        double* c = r.push();
        for (int n = 0; n < len; ++n) c[n] = a[n];
        return;
    }
    case STACK_SWAP: {
        double *a = r.top(), *b = r.below(1);
        for (int n = 0; n < len; ++n) {
            double t = a[n];
            a[n] = b[n];
            b[n] = t;
        }
        return;
    }
    case STACK_ADD_KEEP: {
        double *a = r.top(), *b = r.below(1);
        for (int n = 0; n < len; ++n) a[n] = a[n] + b[n];
        return;
    }
    case STACK_MUL_KEEP: {
        double *a = r.top(), *b = r.below(1);
        for (int n = 0; n < len; ++n) a[n] = a[n] * b[n];
        return;
    }
    case STACK_ADD_PAIR: {
        double *a = r.top(), *b = r.below(1), *c = r.below(2), *d = r.below(3);
        for (int n = 0; n < len; ++n) {
            c[n] = a[n] + c[n];
            d[n] = b[n] + d[n];
        }
        r.depth -= 2;
        return;
    }
    case STACK_PUSH_NOTE: {
        double* c = r.push();
        // noteAt is asked for each sample because a voice can fall silent partway through the
        // block.
        for (int n = 0; n < len; ++n) c[n] = double(r.noteAt(n)) * 0.0078125;
        return;
    }
    default: {
        double *a = r.top(), *b = r.below(1), *c = r.below(2), *d = r.below(3);
        for (int n = 0; n < len; ++n) {
            c[n] = a[n] * c[n];
            d[n] = b[n] * d[n];
        }
        r.depth -= 2;
        return;
    }
    }
}

void prepareStackOp(UnitCall& call, Instruction& ins)
{
    // The operation code is the return value of scaleParams, not the scaled number in scratch.
    ins.stackOp = {scaleParams(call.run.params, 1)};
    ins.run = runStackOp;
    ins.block = stackOpBlock;
}

// Store (7): writes the top times its amount into a slot of one of the
// voice's unit workspaces, in place of its value or added to it, and pops
// the top or keeps it.
StoreSetup storeSetup(UnitCall& call)
{
    ParamReader& params = call.run.params;
    scaleParams(params, 1);
    // The word follows the amount, low byte first: bytes 0x34, 0x12 make 0x1234. It holds both the
    // target slot and the STORE_ADD and STORE_POP bits.
    unsigned word = unsigned(params.position[0]) | unsigned(params.position[1]) << 8;
    // Steps over the word, so that the next read starts at the following unit's parameters.
    params.position += 2;
    // The slot's address is resolved here once. The track starts out null and must point at room
    // for a whole block before storeBlock runs.
    return {signedAmount(params.scratch[0]), &voiceSlot(call.voice, int(word & STORE_SLOT_MASK)), word, nullptr};
}

double* storeStep(const StoreSetup& s, double* sp)
{
    double v = s.amount * sp[-1];
    float& target = *s.target;
    // The sum is formed in double and rounded once, when it is stored in the float slot.
    target = (s.word & STORE_ADD) ? float(double(target) + v) : float(v);
    return (s.word & STORE_POP) ? sp - 1 : sp;
}

static double* runStore(Instruction& ins, double* sp) { return storeStep(ins.store, sp); }

// A Store into a later unit: its value at every sample goes to the target's
// track; the slot keeps the last one.
static void storeBlock(Instruction& ins, BlockRun& r)
{
    const StoreSetup& s = ins.store;
    const double* a = r.top();
    float* track = s.track;
    // Rounded to float just as a direct write to the slot would be. The block must hold at least
    // one sample, since the slot then takes the last entry.
    for (int n = 0; n < r.length; ++n) track[n] = float(s.amount * a[n]);
    *s.target = track[r.length - 1];
    if (s.word & STORE_POP) r.depth -= 1;
}

void prepareStore(UnitCall& call, Instruction& ins)
{
    ins.store = storeSetup(call);
    ins.run = runStore;
    ins.block = storeBlock;
}

// Pan (8): splits the top into a right and a left value by the position
// (plus slot 0): right = q * top stays beneath, left = top - q * top goes
// on top.
PanSetup panSetup(const float* p) { return {p[0]}; }

double* panStep(const UnitWorkspace& ws, const PanSetup& p, double* sp)
{
    // The slot can take q outside 0 to 1, as nothing clamps it. With q = 0.25, an input of 1
    // splits into 0.25 right and 0.75 left.
    double q = p.position + double(ws.slot[0]);
    double s = sp[-1];
    sp[-1] = q * s;                            // right, beneath
    sp[0] = s - q * s;                         // left, on top
    return sp + 1;
}

static double* runPan(Instruction& ins, double* sp) { return panStep(*ins.workspace, ins.pan, sp); }

static void panBlock(Instruction& ins, BlockRun& r)
{
    double* s = r.top();
    // After this push, s is the entry beneath the top: it is overwritten with right, while left
    // goes on top.
    double* left = r.push();
    // Without tracks the slot cannot change within the block, so one q serves all its samples.
    if (ins.trackCount == 0) {
        const double q = ins.pan.position + double(ins.workspace->slot[0]);
        for (int n = 0; n < r.length; ++n) {
            // The input is copied first because s[n] is overwritten before left is computed from
            // it.
            double v = s[n];
            s[n] = q * v;
            left[n] = v - q * v;
        }
        return;
    }
    for (int n = 0; n < r.length; ++n) {
        applyTracks(ins, n);
        double q = ins.pan.position + double(ins.workspace->slot[0]);
        double v = s[n];
        s[n] = q * v;
        left[n] = v - q * v;
    }
}

void preparePan(UnitCall& call, Instruction& ins)
{
    scaleParams(call.run.params, 1);
    ins.pan = panSetup(call.run.params.scratch);
    ins.run = runPan;
    ins.block = panBlock;
}

// Output (9): the top two values, left on top and right beneath, times the
// aux and main gains (plus slots 0 and 1) into the voice's aux and main
// output pairs; both are popped.
OutputSetup outputSetup(const float* p) { return {p[0], p[1]}; }

double* outputStep(Voice& voice, const UnitWorkspace& ws, const OutputSetup& o, double* sp)
{
    // Left is on top, the order in which panStep and the Accumulate leave a pair.
    double left = sp[-1];
    double right = sp[-2];
    double aux = o.auxGain + double(ws.slot[0]);
    double main = o.mainGain + double(ws.slot[1]);
    // These are overwritten, not added to, so a second Output in the same chain would replace the
    // first one's values.
    voice.auxOut[0] = float(left * aux);
    voice.auxOut[1] = float(right * aux);
    voice.mainOut[0] = float(left * main);
    voice.mainOut[1] = float(right * main);
    return sp - 2;
}

static double* runOutput(Instruction& ins, double* sp) { return outputStep(*ins.voice, *ins.workspace, ins.output, sp); }

static void outputBlock(Instruction& ins, BlockRun& r)
{
    const double* left = r.top();
    const double* right = r.below(1);
    BlockOutputs& out = *r.outputs;
    Voice& voice = *ins.voice;
    const int len = r.length;
    // The pair is popped already, but left and right still point at its values, which nothing
    // overwrites during this unit.
    r.depth -= 2;
    const float* slot = ins.workspace->slot;
    if (ins.trackCount == 0) {
        // Zero times an infinite or NaN gain is NaN, not zero, so the all-zero shortcut needs both
        // gains to be finite. The global voice is kept out of it because runGlobal reads the
        // output values without looking at the written flag.
        const double aux = ins.output.auxGain + double(slot[0]);
        const double main = ins.output.mainGain + double(slot[1]);
        // An instrument voice whose pair is all zeros in this block writes
        // zeros, and zeros add nothing to the Accumulate sums: its outputs
        // are left out of them.
        if (r.outputs != &blockOutputs[GLOBAL_VOICE] && std::isfinite(aux) && std::isfinite(main) &&
            allZero(left, len) && allZero(right, len)) {
            // accumulateBlock falls back on these fields when written is false. If they kept an
            // earlier block's last sample, it would be added as a constant.
            voice.auxOut[0] = voice.auxOut[1] = voice.mainOut[0] = voice.mainOut[1] = 0.0f;
            out.written = false;
            return;
        }
        for (int n = 0; n < len; ++n) {
            out.value[n][0] = float(left[n] * aux);
            out.value[n][1] = float(right[n] * aux);
            out.value[n][2] = float(left[n] * main);
            out.value[n][3] = float(right[n] * main);
        }
    } else {
        for (int n = 0; n < len; ++n) {
            // Must come before the gains are computed, since it updates the slots they read.
            applyTracks(ins, n);
            double aux = ins.output.auxGain + double(slot[0]);
            double main = ins.output.mainGain + double(slot[1]);
            out.value[n][0] = float(left[n] * aux);
            out.value[n][1] = float(right[n] * aux);
            out.value[n][2] = float(left[n] * main);
            out.value[n][3] = float(right[n] * main);
        }
    }
    out.written = true;
    // Leaves the voice holding the last sample's outputs, as a sample-by-sample run would.
    for (int k = 0; k < 2; ++k) {
        voice.auxOut[k] = out.value[len - 1][k];
        voice.mainOut[k] = out.value[len - 1][2 + k];
    }
}

void prepareOutput(UnitCall& call, Instruction& ins)
{
    scaleParams(call.run.params, 2);
    ins.output = outputSetup(call.run.params.scratch);
    ins.run = runOutput;
    ins.block = outputBlock;
}

// Accumulate (10): pushes the sum of the instrument voices' main or aux
// output pairs, right beneath and left on top. Only the global chain has
// one, and it runs by blocks: it has no one-sample entry.
//
// Sums over the instrument voices in voice order, sample by sample; a voice
// whose outputs were not written in this block holds zeros, which add nothing.
static void accumulateBlock(Instruction& ins, BlockRun& r)
{
    const int len = r.length;
    // Index of the pair's left value in BlockOutputs: aux is 0 and 1, main is 2 and 3. Every
    // selector other than ACCUMULATE_AUX means main.
    const int pair = ins.accumulate.selector == ACCUMULATE_AUX ? 0 : 2;
    double sum[BLOCK_SIZE][2];
    for (int n = 0; n < len; ++n) sum[n][0] = sum[n][1] = 0.0;
    for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
        const BlockOutputs& out = blockOutputs[v];
        if (out.written) {
            for (int n = 0; n < len; ++n) {
                sum[n][0] = sum[n][0] + double(out.value[n][pair]);
                sum[n][1] = sum[n][1] + double(out.value[n][pair + 1]);
            }
            continue;
        }
        // Not run, or run without an Output: the pair stays as it is.
        const float* fixed = pair == 0 ? ins.accumulate.voices[v].auxOut : ins.accumulate.voices[v].mainOut;
        // Negative zero also counts as zero here and is skipped, while NaN compares unequal and
        // goes into the sum.
        if (fixed[0] == 0.0f && fixed[1] == 0.0f) continue;
        for (int n = 0; n < len; ++n) {
            sum[n][0] = sum[n][0] + double(fixed[0]);
            sum[n][1] = sum[n][1] + double(fixed[1]);
        }
    }
    // Right is pushed first so that left ends on top, where an Output expects it.
    double* right = r.push();
    double* left = r.push();
    for (int n = 0; n < len; ++n) {
        left[n] = sum[n][0];
        right[n] = sum[n][1];
    }
}

void prepareAccumulate(UnitCall& call, Instruction& ins)
{
    // Keeps a pointer to the voices, not a copy, so each block sees their current outputs. The
    // array must outlive the program.
    ins.accumulate = {scaleParams(call.run.params, 1), call.run.voices};
    ins.block = accumulateBlock;
}

// Load (11): pushes its constant (plus slot 0).
LoadSetup loadSetup(const float* p) { return {signedAmount(p[0])}; }

double* loadStep(const UnitWorkspace& ws, const LoadSetup& l, double* sp)
{
    sp[0] = l.constant + double(ws.slot[0]);
    return sp + 1;
}

static double* runLoad(Instruction& ins, double* sp) { return loadStep(*ins.workspace, ins.load, sp); }

static void loadBlock(Instruction& ins, BlockRun& r)
{
    double* c = r.push();
    for (int n = 0; n < r.length; ++n) {
        applyTracks(ins, n);
        c[n] = ins.load.constant + double(ins.workspace->slot[0]);
    }
}

void prepareLoad(UnitCall& call, Instruction& ins)
{
    scaleParams(call.run.params, 1);
    ins.load = loadSetup(call.run.params.scratch);
    ins.run = runLoad;
    ins.block = loadBlock;
}
