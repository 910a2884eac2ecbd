#include "unit_table.h"

const UnitPrepare UnitTable[OPCODE_COUNT] = {
    nullptr,              // 0 ends a chain
    prepareEnvelope,      // 1
    prepareOscillator,    // 2
    prepareFilter,        // 3
    prepareDistortion,    // 4
    prepareDelay,         // 5
    prepareStackOp,       // 6
    prepareStore,         // 7
    preparePan,           // 8
    prepareOutput,        // 9
    prepareAccumulate,    // 10
    prepareLoad,          // 11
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
    UnitTable[opcode](call, ins);
    return opcode;
}
