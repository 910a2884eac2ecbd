// The units that make sound out of nothing: the Envelope (opcode 1) and the
// Oscillator (opcode 2), with the waveforms the Oscillator draws.
#pragma once

#include "unit_call.h"
#include "unit_math.h"

struct Instruction;

// Envelope states, kept as an int32 in slot 0 of its workspace.
enum EnvelopeState : int32_t { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 3 };

// Oscillator flag bits.
enum OscillatorFlag : unsigned {
    OSC_SINE = 1,
    OSC_TRIANGLE = 2,     // skewed triangle
    OSC_PULSE = 4,
    OSC_NOISE = 8,
    OSC_LFO = 16,         // no note added, LFO_FREQ_BASE instead of NOTE_FREQ_BASE
};

// Envelope parameters as the unit uses them. The rate of a state is the
// parameter at the state's own position: attack 0, decay 1, release 3.
struct EnvelopeSetup {
    double rate[4];
    double sustain;
    double gain;
};

struct OscillatorSetup {
    double transposeDetune;   // T + D in semitones
    double phaseOffset;       // P in cycles
    double width;             // Wid
    WaveshaperCurve shape;
    double gain;
    double freqBase;          // NOTE_FREQ_BASE or LFO_FREQ_BASE
    unsigned flags;
    int32_t* noiseSeed;
    double lastSemitones;     // the last semitone value and its increment: 2^x is
    double lastIncrement;     // only recomputed when the semitone value changes
    const double* noiseBlock; // block runs: the noise values drawn for this unit
};

// Per-sample rate of an envelope time parameter p: 2^-(24 p).
inline double envelopeRate(double p) { return std::exp2(-(p * ENV_RATE_SCALE)); }

EnvelopeSetup envelopeSetup(const float* scaled);
OscillatorSetup oscillatorSetup(const float* scaled, unsigned flags, int32_t* noiseSeed);

// One sample of the Envelope for a voice with `note` (0: silent); the value
// to push.
double envelopeStep(int note, int32_t releaseCount, UnitWorkspace& ws, const EnvelopeSetup& e);

// Waveforms of the wrapped phase phi and the width wid.
inline double sineWave(double phi, double wid) { return phi <= wid ? std::sin(TWO_PI * phi / wid) : 0.0; }
inline double skewedTriangle(double phi, double wid)
{
    return phi <= wid ? 2.0 * phi / wid - 1.0 : 2.0 * (1.0 - phi) / (1.0 - wid) - 1.0;
}
inline double pulseWave(double phi, double wid) { return phi <= wid ? 1.0 : -1.0; }

// One sample of the Oscillator for a voice with `note` (0: silent); the
// value to push. A noise value, when needed, comes from nextNoise(): drawn
// from the seed sample by sample, or drawn ahead for a block.
template <typename NextNoise>
inline double oscillatorStep(int note, UnitWorkspace& ws, OscillatorSetup& o, NextNoise nextNoise)
{
    if (note == 0) return 0.0;                 // no phase advance, no noise draw
    double semitones = o.transposeDetune + double(ws.slot[2]);
    if (!(o.flags & OSC_LFO)) semitones = semitones + double(note);
    if (semitones != o.lastSemitones) {
        o.lastSemitones = semitones;
        o.lastIncrement = std::exp2(semitones * double(ONE_TWELFTH)) * o.freqBase;
    }
    double phase = rem1(o.lastIncrement + double(ws.slot[0]) + 1.0);
    ws.slot[0] = float(phase);
    // The phase is a multiple of 2^-52 below 1, so with no offset the wrap
    // below gives it back unchanged.
    double phi = o.phaseOffset == 0.0 ? phase : rem1(phase + o.phaseOffset + 1.0);
    double wid = o.width + double(ws.slot[5]);
    double w;
    if (o.flags & OSC_SINE)
        w = sineWave(phi, wid);
    else if (o.flags & OSC_TRIANGLE)
        w = skewedTriangle(phi, wid);
    else if (o.flags & OSC_PULSE)
        w = pulseWave(phi, wid);
    else if (o.flags & OSC_NOISE)
        w = nextNoise();
    else
        w = 0.0;                               // no waveform bit: not in any song
    return waveshape(w, o.shape) * o.gain;
}

void prepareEnvelope(UnitCall& call, Instruction& ins);
void prepareOscillator(UnitCall& call, Instruction& ins);
