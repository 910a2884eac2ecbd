// The synthesizer's state records: voices and their unit workspaces, the
// signal stack, the parameter scratch, the delay lines and their pool.
//
// Numbers: every value kept in a record is a 32-bit float (or a 32-bit
// integer where said); values on the SignalStack and all arithmetic inside
// a unit are doubles. A value becomes a float only when a unit writes it
// into a record.
#pragma once

#include <bit>
#include <cstdint>

#include "timing.h"

constexpr int WORKSPACE_SLOTS = 9;                        // slots per UnitWorkspace
constexpr int WORKSPACES_PER_VOICE = 48;                  // one per place of a chain
constexpr int VOICE_SLOTS = WORKSPACE_SLOTS * WORKSPACES_PER_VOICE;   // 432
constexpr int INSTRUMENT_VOICES = INSTRUMENT_COUNT * VOICES_PER_INSTRUMENT;  // 28
constexpr int GLOBAL_VOICE = INSTRUMENT_VOICES;           // index of the GlobalVoice
constexpr int VOICE_COUNT = INSTRUMENT_VOICES + 1;        // 29
constexpr int GLOBAL_VOICE_NOTE = 14;                     // the GlobalVoice's note before each run
constexpr int SIGNAL_STACK_SIZE = 8;
constexpr int PARAM_SCRATCH_SIZE = 8;
constexpr int DELAY_LINE_COUNT = 1024;
constexpr int DELAY_BUFFER_SIZE = 65536;
constexpr int DELAY_TIMES_COUNT = 21;

// The Envelope keeps its state as an integer in slot 0; the render loop ends
// a voice whose first Envelope holds this value.
constexpr int32_t ENVELOPE_DONE = 4;

// Nine 32-bit slots. A slot holds a float, except slot 0 of an Envelope,
// which holds its state as an int32 (read and written through the helpers).
struct UnitWorkspace {
    float slot[WORKSPACE_SLOTS];
};

inline int32_t slotAsInt(const UnitWorkspace& ws, int j) { return std::bit_cast<int32_t>(ws.slot[j]); }
inline void setSlotInt(UnitWorkspace& ws, int j, int32_t v) { ws.slot[j] = std::bit_cast<float>(v); }

struct Voice {
    int32_t releaseCount;                          // non-zero once the note is released
    int32_t note;                                  // 0 = silent
    UnitWorkspace workspaces[WORKSPACES_PER_VOICE];   // workspace k: the unit at place k
    float auxOut[2];                               // aux-send pair, left then right
    float mainOut[2];                              // main pair, left then right
};

// True when the chain's first unit, an Envelope, is done: the render loop
// then silences the voice. Only the low byte of the state is compared.
inline bool firstEnvelopeDone(const Voice& voice) { return (slotAsInt(voice.workspaces[0], 0) & 0xFF) == ENVELOPE_DONE; }

// Voice slot n (as a Store addresses it) is slot n % 9 of workspace n / 9.
inline float& voiceSlot(Voice& v, int n) { return v.workspaces[n / WORKSPACE_SLOTS].slot[n % WORKSPACE_SLOTS]; }

// Doubles passed between units; a stereo pair is left on top, right beneath.
struct SignalStack {
    double value[SIGNAL_STACK_SIZE];
    int depth;
};

inline void push(SignalStack& s, double v) { s.value[s.depth++] = v; }
inline double pop(SignalStack& s) { return s.value[--s.depth]; }
inline double& top(SignalStack& s) { return s.value[s.depth - 1]; }

struct DelayLine {
    int32_t writeIndex;          // where the next sample is written
    float dampState;             // the line's damping low-pass
    float dcIn;                  // DC blocker of the unit that ends just before this record
    float dcOut;
    float lfoPhase;              // modulation phase of the unit that starts at this record
    float delayBuffer[DELAY_BUFFER_SIZE];
};

struct DelayLinePool {
    int32_t cursor;              // next record to hand out; rewound every sample
    DelayLine lines[DELAY_LINE_COUNT];
};

// Everything of the synthesizer that starts at zero: one static block of
// about 268 MB, nearly all of it delay lines. Only the pages that the song
// touches are ever backed by memory.
struct SynthState {
    int32_t voiceSelect[INSTRUMENT_COUNT];         // which voice takes the next note
    float paramScratch[PARAM_SCRATCH_SIZE];        // the running unit's parameters, scaled
    Voice voices[VOICE_COUNT];                     // 28 instrument voices, then the GlobalVoice
    SignalStack stack;
    DelayLinePool pool;
};
