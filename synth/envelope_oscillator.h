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
inline double envelopeRate(double p) { return exp2Real(-(p * ENV_RATE_SCALE)); }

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

// Interpreter entries (parameters read from the stream on every run) and
// compiled entries (parameters decoded once into an Instruction).
void envelopeUnit(UnitCall& call);
void oscillatorUnit(UnitCall& call);
void prepareEnvelope(UnitCall& call, Instruction& ins);
void prepareOscillator(UnitCall& call, Instruction& ins);
