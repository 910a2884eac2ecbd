// The program a silent voice runs once it has run silent for one sample:
// the render loop runs it, a block at a time, for an instrument voice that
// voice_program.h's silence state machine has moved to it, until the
// voice's next note.
//
// With `note` 0, Envelopes and Oscillators push 0, Filters and Distortions
// pass their input, and a Store of a zero writes a zero that the first
// silent run has already written. What is left to do every sample is the
// work on values that are not known zeros: delay lines ringing out, Loads,
// and whatever routing moves their results. This program keeps only that,
// on a stack that holds the same values as the full program's, zeros that
// later units need put back in place.
//
// It relies on the sign of a zero never mattering inside an instrument
// voice: zeros only meet additions and multiplications there, and a zero
// output pair adds nothing to the Accumulate sums; and on every workspace
// slot being finite, so that a zero times a slot stays a zero (the render
// loop checks the slots when it switches to this program).
#pragma once

#include "program.h"

// Builds the silent program of a decoded chain into `out` (room for
// WORKSPACES_PER_VOICE * 2 + 1 Instructions). Returns false when the chain
// has a unit whose silent run cannot be reduced this way (a Store of a
// value that is not a known zero); the full program must then be run.
bool buildSilentProgram(const Instruction* full, Instruction* out);

// True when every workspace slot of the voice holds a finite value.
bool workspaceSlotsFinite(const Voice& voice);
