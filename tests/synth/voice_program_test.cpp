// Which program each voice of the song runs: the block render's
// requirements hold for the song's chains, and the chains that must run
// sample by sample are exactly those with a Store into an earlier unit.
#include <gtest/gtest.h>

#include "song_streams.h"
#include "synth_state.h"
#include "voice_program.h"

namespace {

// A Store into an earlier unit or into itself: that unit reads the stored
// value a sample later, which a block run cannot give.
bool storesBackward(const std::vector<StreamUnit>& chain)
{
    for (size_t place = 0; place < chain.size(); ++place)
        if (chain[place].opcode == OP_STORE &&
            size_t(storeWord(chain[place]) & int(STORE_SLOT_MASK)) / WORKSPACE_SLOTS <= place)
            return true;
    return false;
}

bool hasNoise(const std::vector<StreamUnit>& chain)
{
    for (const StreamUnit& u : chain)
        if (u.opcode == OP_OSCILLATOR && (u.params[6] & OSC_NOISE)) return true;
    return false;
}

bool has(const std::vector<StreamUnit>& chain, uint8_t opcode)
{
    for (const StreamUnit& u : chain)
        if (u.opcode == opcode) return true;
    return false;
}

TEST(SongChains, KeepWhatTheBlockRenderRequires)
{
    StreamWalk walk = walkSongStreams();
    ASSERT_EQ(size_t(CHAIN_COUNT), walk.chains.size());
    for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
        const std::vector<StreamUnit>& chain = walk.chains[i];
        EXPECT_EQ(OP_ENVELOPE, chain.front().opcode) << i;
        EXPECT_FALSE(has(chain, OP_ACCUMULATE)) << i;
        if (hasNoise(chain)) {
            EXPECT_FALSE(storesBackward(chain)) << i;        // its noise is drawn ahead
        }
    }
    EXPECT_FALSE(storesBackward(walk.chains[INSTRUMENT_COUNT]));   // the global chain
}

TEST(SongChains, OnlyInstrumentsTwoToFourRunSampleBySample)
{
    StreamWalk walk = walkSongStreams();
    std::vector<int> backward;
    for (int i = 0; i < CHAIN_COUNT; ++i)
        if (storesBackward(walk.chains[i])) backward.push_back(i);
    EXPECT_EQ(std::vector<int>({2, 3, 4}), backward);

    resetSynthState();
    EXPECT_EQ(66, decodeSong(mirasynthSong));
    for (int v = 0; v < VOICE_COUNT; ++v) {
        int instrument = v / VOICES_PER_INSTRUMENT;
        EXPECT_EQ(instrument >= 2 && instrument <= 4, programs[v].perSample) << "voice " << v;
    }
    resetSynthState();
}

}  // namespace
