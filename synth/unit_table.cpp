#include "unit_table.h"

const UnitKind UnitTable[OPCODE_COUNT] = {
    {"End", nullptr},
    {"Envelope", prepareEnvelope},
    {"Oscillator", prepareOscillator},
    {"Filter", prepareFilter},
    {"Distortion", prepareDistortion},
    {"DelayUnit", prepareDelay},
    {"StackOp", prepareStackOp},
    {"Store", prepareStore},
    {"Pan", preparePan},
    {"Output", prepareOutput},
    {"Accumulate", prepareAccumulate},
    {"Load", prepareLoad},
};
