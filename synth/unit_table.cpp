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

uint8_t decodeUnit(ChainRun& run, Voice& voice, int place, Instruction& ins)
{
    ins = Instruction{};
    uint8_t opcode = *run.command++;
    if (opcode == OP_END) return opcode;
    ins.opcode = opcode;
    ins.firstUnit = place == 0;
    ins.voice = &voice;
    ins.workspace = &voice.workspaces[place];
    UnitCall call{voice, voice.workspaces[place], run};
    UnitTable[opcode].prepare(call, ins);
    return opcode;
}
