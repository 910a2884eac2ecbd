#include "unit_table.h"

const UnitKind UnitTable[OPCODE_COUNT] = {
    {"End", nullptr, nullptr},
    {"Envelope", envelopeUnit, prepareEnvelope},
    {"Oscillator", oscillatorUnit, prepareOscillator},
    {"Filter", filterUnit, prepareFilter},
    {"Distortion", distortionUnit, prepareDistortion},
    {"DelayUnit", delayUnit, prepareDelay},
    {"StackOp", stackOpUnit, prepareStackOp},
    {"Store", storeUnit, prepareStore},
    {"Pan", panUnit, preparePan},
    {"Output", outputUnit, prepareOutput},
    {"Accumulate", accumulateUnit, prepareAccumulate},
    {"Load", loadUnit, prepareLoad},
};
