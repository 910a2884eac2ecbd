// Every voice's chain decoded once for the render (program.h), and which of
// its programs a voice runs: how each voice is run is settled here, the
// render loop (render_loop.cpp) only follows it.
//
// A voice runs one of three things for a block of samples:
// - its full program, a block at a time (block.h), unit by unit;
// - its full program sample by sample, unit by unit within each sample,
//   when the chain has a Store into an earlier unit (or into itself), an
//   adding Store or two Stores into one slot: an earlier unit then reads
//   in sample n + 1 what a later one wrote in sample n, which a block run
//   cannot give. In the song these are instruments 2, 3 and 4, whose Store
//   at place 6 feeds back into their Oscillator's width;
// - its silent program (silent_program.h), a block at a time, once it has
//   been silent for a sample.
//
// The block render requires of the song, which keeps it: every instrument
// chain begins with an Envelope (or runs sample by sample); only the global
// chain has an Accumulate, and that chain runs a block at a time; every
// chain with a noise Oscillator runs a block at a time (its draws are made
// ahead, in the order a sample-by-sample render would make them).
#pragma once

#include "block.h"
#include "program.h"
#include "song/song.h"

constexpr int MAX_TRACKS = 16;
constexpr int MAX_NOISE_UNITS = 8;

// Where a voice stands in falling silent; the silent program gives the full
// program's values only once one silent sample has run with the full one.
enum class Silence : uint8_t {
    SOUNDING,             // it has its note, or has not yet run a sample without it
    RAN_SILENT,           // it has run a sample without its note
    DECIDED,              // runSilentProgram holds which program it runs until its next note
};

struct VoiceProgram {
    Instruction units[WORKSPACES_PER_VOICE + 1];        // ended by an Instruction without a block entry
    Instruction silent[2 * WORKSPACES_PER_VOICE + 1];   // see silent_program.h
    bool hasSilentProgram;
    bool runSilentProgram;
    Silence silence;

    bool perSample;                                     // runs sample by sample (above)
    float tracks[MAX_TRACKS][BLOCK_SIZE];               // the slots its Stores write, per sample
    int noiseUnits;                                     // noise Oscillators of the chain
    double noise[MAX_NOISE_UNITS][BLOCK_SIZE];          // their draws for the block
};

extern VoiceProgram programs[VOICE_COUNT];

// Decodes every chain for every voice in the order the render runs them, so
// that each DelayUnit takes the same records from the pool as it would on
// every sample. Returns the number of delay lines handed out per sample.
int decodeSong(const Song& song);

// What an instrument voice runs for its next block.
enum class Plan : uint8_t {
    FULL,                 // its full program
    SILENT,               // its silent program
    SKIP,                 // nothing: its silent program is empty
};

// The silence state machine, asked once per block for each instrument voice
// before it runs. A voice that was run with FULL and had samples without its
// note in the block must then be told so by ranSilent.
Plan silencePlan(const Voice& voice, VoiceProgram& program);

inline void ranSilent(VoiceProgram& program)
{
    if (program.silence == Silence::SOUNDING) program.silence = Silence::RAN_SILENT;
}
