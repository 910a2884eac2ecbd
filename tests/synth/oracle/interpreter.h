// The stream interpreter, the tests' oracle: runs every unit straight from
// the CommandStream and ParamStream, decoding them anew for every voice on
// every sample, as plainly as a render can be stated. The render that the
// programs run (render_loop.h) decodes the streams once and runs blocks of
// samples; the tests hold it, and each of its unit entries, to this one's
// bits. Built only into the test programs.
#pragma once

#include "song/song.h"
#include "unit_call.h"
#include "unit_table.h"

// One unit run from the streams.
using UnitFunction = void (*)(UnitCall& call);

// Opcode to the unit's interpreter entry; entry 0 ends a chain and is null.
extern const UnitFunction InterpretTable[OPCODE_COUNT];

// Runs the chain at run.command on `voice`, unit k on workspace k, until its
// 0 byte; both stream positions then stand after the chain.
void runChain(ChainRun& run, Voice& voice);

// Runs instrument i's chain on voice 2i, then again from the same positions
// on voice 2i + 1; a voice whose first Envelope is done falls silent.
void renderInstrument(ChainRun& run, Voice* voices, int instrument);

// Renders the first `ticks` ticks of the song from the static state into
// out (2 floats per frame), interpreting the streams.
void renderInterpreted(float* out, int ticks);
