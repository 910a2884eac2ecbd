// The song's CommandStream and ParamStream walked with each opcode's number
// of parameter bytes, independently of the units: the chains as lists of
// units, for tests that check what the song's data holds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "song/song.h"
#include "unit_table.h"

// Parameter bytes per opcode as the streams are laid out (a Store's count
// includes its address word).
inline const std::map<uint8_t, int> PARAM_BYTES = {
    {OP_ENVELOPE, 5}, {OP_OSCILLATOR, 7}, {OP_FILTER, 3}, {OP_DISTORTION, 2}, {OP_DELAY, 8}, {OP_STACK_OP, 1},
    {OP_STORE, 3}, {OP_PAN, 1}, {OP_OUTPUT, 2}, {OP_ACCUMULATE, 1}, {OP_LOAD, 1},
};

struct StreamUnit {
    uint8_t opcode;
    const uint8_t* params;                 // its first parameter byte
};

// A Store's address word.
inline int storeWord(const StreamUnit& u) { return u.params[1] | u.params[2] << 8; }

struct StreamWalk {
    std::vector<std::vector<StreamUnit>> chains;
    size_t commandBytes = 0;               // bytes read, end markers included
    size_t paramBytes = 0;
    bool unknownOpcode = false;            // the walk stopped at an opcode outside the table
};

inline StreamWalk walkSongStreams()
{
    StreamWalk walk;
    for (int chain = 0; chain < CHAIN_COUNT; ++chain) {
        std::vector<StreamUnit>& units = walk.chains.emplace_back();
        for (uint8_t op; (op = CommandStream[walk.commandBytes++]) != OP_END;) {
            if (!PARAM_BYTES.count(op)) {
                walk.unknownOpcode = true;
                return walk;
            }
            units.push_back({op, ParamStream.data() + walk.paramBytes});
            walk.paramBytes += PARAM_BYTES.at(op);
        }
    }
    return walk;
}
