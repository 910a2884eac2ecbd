// The Envelope and the Oscillator, each unit in one place: its setup, its step
// (one sample), its run (the step for a decoded unit), its block run and its
// preparation, which decodes it and picks its entries.
#include "envelope_oscillator.h"

#include <limits>

#include "program.h"

EnvelopeSetup envelopeSetup(const float* p)
{
    EnvelopeSetup e;
    // envelopeRate gives 2^-(24 p) per sample: p = 0.5 makes 2^-12, so a full rise from 0 to 1
    // takes 4096 samples.
    e.rate[ENV_ATTACK] = envelopeRate(p[0]);
    e.rate[ENV_DECAY] = envelopeRate(p[1]);
    e.rate[ENV_SUSTAIN] = 0.0;                 // sustain keeps its level
    e.rate[ENV_RELEASE] = envelopeRate(p[3]);
    e.sustain = p[2];
    e.gain = p[4];
    return e;
}

double envelopeStep(int note, int32_t releaseCount, UnitWorkspace& ws, const EnvelopeSetup& e)
{
    // A silent voice leaves its state and level untouched.
    if (note == 0) return 0.0;
    int32_t state = slotAsInt(ws, 0);
    // Once released, every sample runs the release rule, also after done.
    if (releaseCount != 0) state = ENV_RELEASE;
    double level = ws.slot[1];
    switch (state) {
    case ENV_ATTACK:
        level = level + e.rate[ENV_ATTACK];
        if (level >= 1.0) {
            level = 1.0;
            state = ENV_DECAY;
        }
        break;
    case ENV_DECAY:
        level = level - e.rate[ENV_DECAY];
        if (level <= e.sustain) {
            level = e.sustain;
            state = ENV_SUSTAIN;
        }
        break;
    case ENV_RELEASE:
        level = level - e.rate[ENV_RELEASE];
        // A finished envelope passes here again on every sample: 0 minus a positive rate is
        // clamped back to 0, and the state becomes done again.
        if (level <= 0.0) {
            level = 0.0;
            state = ENVELOPE_DONE;
        }
        break;
    default:                                   // sustain: the level stays
        break;
    }
    setSlotInt(ws, 0, state);
    ws.slot[1] = float(level);
    return level * e.gain;
}

static double* runEnvelope(Instruction& ins, double* sp)
{
    *sp = envelopeStep(ins.voice->note, ins.voice->releaseCount, *ins.workspace, ins.envelope);
    return sp + 1;
}

static void envelopeBlock(Instruction& ins, BlockRun& r)
{
    double* out = r.push();
    UnitWorkspace& ws = *ins.workspace;
    // A track could change the slots within the block, so the shortcut is only for a unit without
    // tracks.
    if (ins.trackCount == 0 && r.releaseCount == 0 && slotAsInt(ws, 0) == ENV_SUSTAIN) {
        // Held at its sustain level until released: every sample gives the
        // same value and leaves the slots as they are.
        const double held = double(ws.slot[1]) * ins.envelope.gain;
        for (int n = 0; n < r.length; ++n) out[n] = n < r.active ? held : 0.0;
        return;
    }
    for (int n = 0; n < r.length; ++n) {
        applyTracks(ins, n);
        int note = r.noteAt(n);
        out[n] = envelopeStep(note, r.releaseCount, ws, ins.envelope);
        // The first Envelope of a chain, once done, silences the voice
        // from the next sample on.
        if (ins.firstUnit && note != 0 && (slotAsInt(ws, 0) & 0xFF) == ENVELOPE_DONE) r.active = n + 1;
    }
}

void prepareEnvelope(UnitCall& call, Instruction& ins)
{
    scaleParams(call.run.params, 5);
    ins.envelope = envelopeSetup(call.run.params.scratch);
    ins.run = runEnvelope;
    ins.block = envelopeBlock;
}

OscillatorSetup oscillatorSetup(const float* p, unsigned flags, int32_t* noiseSeed)
{
    OscillatorSetup o;
    // For b = 76, p[0] is 0.59375, and 0.09375 / 0.0078125 makes 12 semitones.
    double transpose = (double(p[0]) - 0.5) / 0.0078125;    // b - 64 semitones
    double detune = (double(p[1]) - 0.5) * 2.0;             // b/64 - 1 semitones
    o.transposeDetune = transpose + detune;
    o.phaseOffset = p[2];
    o.width = p[3];
    o.shape = waveshaperCurve(p[4]);
    o.gain = p[5];
    o.flags = flags;
    o.freqBase = (flags & OSC_LFO) ? double(LFO_FREQ_BASE) : double(NOTE_FREQ_BASE);
    o.noiseSeed = noiseSeed;
    // NaN differs from every number, so the first oscillatorStep is sure to compute the increment.
    o.lastSemitones = std::numeric_limits<double>::quiet_NaN();
    o.lastIncrement = 0.0;
    o.noiseBlock = nullptr;
    return o;
}

static double* runOscillator(Instruction& ins, double* sp)
{
    int32_t* seed = ins.oscillator.noiseSeed;
    *sp = oscillatorStep(ins.voice->note, *ins.workspace, ins.oscillator, [seed] { return noiseDraw(*seed); });
    return sp + 1;
}

static void oscillatorBlock(Instruction& ins, BlockRun& r)
{
    double* out = r.push();
    OscillatorSetup& o = ins.oscillator;
    // May be null if no noise is drawn: the lambda reads it only when oscillatorStep gets as far
    // as the noise waveform.
    const double* noise = o.noiseBlock;
    for (int n = 0; n < r.length; ++n) {
        applyTracks(ins, n);
        out[n] = oscillatorStep(r.noteAt(n), *ins.workspace, o, [noise, n] { return noise[n]; });
    }
}

void prepareOscillator(UnitCall& call, Instruction& ins)
{
    // Six of the seven parameters are used as scaled values; the flag bits are the return value.
    unsigned flags = scaleParams(call.run.params, 7);
    ins.oscillator = oscillatorSetup(call.run.params.scratch, flags, call.run.noiseSeed);
    ins.run = runOscillator;
    ins.block = oscillatorBlock;
}
