#include "sequencer.h"

#include <cstring>

constexpr uint8_t ROW_HOLD = 1;

void playRow(const Song& song, Voice* voices, int32_t* voiceSelect, int instrument, int tick)
{
    int slot = tick / PATTERN_SIZE;
    int row = tick % PATTERN_SIZE;
    unsigned pattern = song.patternLists[instrument * PATTERN_SLOTS + slot];
    uint8_t value = song.patternTable[pattern * PATTERN_SIZE + row];
    if (value == ROW_HOLD) return;

    Voice* pair = &voices[instrument * VOICES_PER_INSTRUMENT];
    // Every row that is not a hold releases both voices ...
    pair[0].releaseCount++;
    pair[1].releaseCount++;
    // ... and only bytes 2 to 127 (1 or more as a signed byte) start a note.
    if (int8_t(value) < 1) return;

    int32_t old = voiceSelect[instrument];
    voiceSelect[instrument] = old ^ 1;
    Voice& chosen = pair[old == 0 ? 0 : 1];
    chosen.releaseCount = 0;
    chosen.note = 0;
    std::memset(chosen.workspaces, 0, sizeof chosen.workspaces);
    chosen.note = value;
}
