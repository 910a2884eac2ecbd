// What a unit is handed when it is decoded from the streams (and, in the
// tests' interpreter, when it runs from them), and the parameter stream
// reader that every unit starts with.
#pragma once

#include <cstdint>

#include "voice.h"

// A position in the ParamStream and the scratch it scales bytes into.
struct ParamReader {
    const uint8_t* position;
    float* scratch;              // ParamScratch
};

// Reads the next n parameter bytes into scratch[0..n-1] as byte / 128 and
// returns the last byte taken, unscaled.
inline unsigned scaleParams(ParamReader& params, int n)
{
    unsigned byte = 0;
    for (int j = 0; j < n; ++j) {
        byte = *params.position++;
        params.scratch[j] = float(byte) * 0.0078125f;   // exact
    }
    return byte;
}

// The state that all chain runs of a render share: the stream positions,
// the SignalStack, the delay lines and the process-wide tables.
struct ChainRun {
    const uint8_t* command;      // CommandStream position
    ParamReader params;          // ParamStream position and ParamScratch
    SignalStack* stack;
    DelayLinePool* pool;
    uint16_t* delayTimes;        // DelayTimes, entry 0 rewritten by tuned delays
    Voice* voices;               // all voices; Accumulate reads the 28 instrument voices
    int32_t* noiseSeed;
};

// One unit run: the voice, the unit's own workspace and the shared state.
struct UnitCall {
    Voice& voice;
    UnitWorkspace& workspace;
    ChainRun& run;
};
