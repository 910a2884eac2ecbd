// The chain interpreter: runs every unit straight from the CommandStream
// and ParamStream, decoding them anew for every voice on every sample. The
// compiled render (render_loop.h) must give the same bits; this one is the
// plain statement of what a render is.
#pragma once

#include "song/song.h"
#include "unit_call.h"

// Runs the chain at run.command on `voice`, unit k on workspace k, until its
// 0 byte; both stream positions then stand after the chain.
void runChain(ChainRun& run, Voice& voice);

// Runs instrument i's chain on voice 2i, then again from the same positions
// on voice 2i + 1; a voice whose first Envelope is done falls silent.
void renderInstrument(ChainRun& run, Voice* voices, int instrument);

// True when the chain's first unit, an Envelope, is done (state 4).
inline bool firstEnvelopeDone(const Voice& voice) { return (slotAsInt(voice.workspaces[0], 0) & 0xFF) == ENVELOPE_DONE; }

// A written sample: 1 for 1 or more and for a value that is not a number,
// -1 for -1 or less.
inline float clampSample(float x)
{
    if (!(x < 1.0f)) return 1.0f;
    if (x <= -1.0f) return -1.0f;
    return x;
}

// A ChainRun over the static state, at the start of the song's streams.
ChainRun songChainRun(const Song& song);

// Renders the first `ticks` ticks of the song from the static state into
// out (2 floats per frame), interpreting the streams.
void renderInterpreted(float* out, int ticks);
