// The units that transform the top of the SignalStack in place: the Filter
// (opcode 3), a two-integrator state-variable filter, and the Distortion
// (opcode 4), the Waveshaper with a sample-and-hold.
#pragma once

#include "unit_call.h"
#include "unit_math.h"

struct Instruction;

// Filter output terms, added in this order.
enum FilterFlag : unsigned {
    FILTER_LOW = 1,
    FILTER_HIGH = 2,
    FILTER_BAND = 4,
    FILTER_LOW_MINUS_HIGH = 8,
};

struct FilterSetup {
    double frequency;     // F; the coefficient is (F + slot 4)^2
    double resonance;     // R; the damping is R + slot 5
    unsigned flags;
};

struct DistortionSetup {
    WaveshaperCurve drive;
    double holdStep;      // H^2, taken off the hold counter every sample
};

FilterSetup filterSetup(const float* scaled, unsigned flags);
DistortionSetup distortionSetup(const float* scaled);

// One sample on the input x for a voice with `note` (0: silent); the value
// that replaces it.
double filterStep(int note, UnitWorkspace& ws, const FilterSetup& f, double x);
double distortionStep(int note, UnitWorkspace& ws, const DistortionSetup& d, double x);

void prepareFilter(UnitCall& call, Instruction& ins);
void prepareDistortion(UnitCall& call, Instruction& ins);
