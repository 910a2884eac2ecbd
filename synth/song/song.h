// The song: 15 chains (the CommandStream and ParamStream), the DelayTimes
// table, 34 patterns and 14 tracks. Constant data built into the program.
#pragma once

#include <array>
#include <cstdint>

#include "timing.h"
#include "voice.h"

constexpr int CHAIN_COUNT = INSTRUMENT_COUNT + 1;     // the instruments' chains, then the global chain
constexpr int COMMAND_STREAM_SIZE = 218;
constexpr int PARAM_STREAM_SIZE = 683;
constexpr int PATTERN_COUNT = 34;

// The song's data as the sequencer and the interpreter read it.
struct Song {
    const uint8_t* commandStream;   // opcodes, each chain ended by 0
    const uint8_t* paramStream;     // every unit's parameter bytes, in chain order
    const uint8_t* patternTable;    // PATTERN_SIZE row bytes per pattern
    const uint8_t* patternLists;    // INSTRUMENT_COUNT tracks of PATTERN_SLOTS pattern numbers
};

extern const std::array<uint8_t, COMMAND_STREAM_SIZE> CommandStream;
extern const std::array<uint8_t, PARAM_STREAM_SIZE> ParamStream;
extern const std::array<uint8_t, PATTERN_COUNT * PATTERN_SIZE> PatternTable;
extern const std::array<uint8_t, INSTRUMENT_COUNT * PATTERN_SLOTS> PatternLists;

// DelayTimes as the song defines it; entry 0 is rewritten while the song
// plays by the delay tuned to the note.
constexpr std::array<uint16_t, DELAY_TIMES_COUNT> SONG_DELAY_TIMES = {
    0,                                                  // 0: tuned to the note (chain 1, place 7)
    1116, 1188, 1276, 1356, 1422, 1492, 1556, 1618,     // 1-8: global reverb, left
    1140, 1212, 1300, 1380, 1446, 1516, 1580, 1642,     // 9-16: global reverb right; chains 0 and 1
    34363,                                              // 17: chains 2, 3, 4
    17181,                                              // 18: chain 6
    144,                                                // 19: chains 9, 13, left
    160,                                                // 20: chains 9, 13, right
};

extern const Song mirasynthSong;
