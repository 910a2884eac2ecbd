// The whole song, rendered once by the compiled render loop and once by the
// stream interpreter: the same bits, within range, sounding where notes play.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "interpreter.h"
#include "render_loop.h"
#include "sample_hash.h"
#include "synth_state.h"

namespace {

float compiled[2 * size_t(MAX_SAMPLES)];

TEST(Song, WholeRender)
{
    renderSoundtrack(compiled);

    for (size_t i = 0; i < 2 * size_t(MAX_SAMPLES); ++i) {
        ASSERT_LE(compiled[i], 1.0f) << i;
        ASSERT_GE(compiled[i], -1.0f) << i;
    }

    // Notes play from tick 0 until the last, at tick 428, has faded; from
    // tick 512 on no note starts or is held. Every pattern slot up to 31
    // is clearly audible.
    const size_t slotSamples = 2 * size_t(PATTERN_SIZE) * SAMPLES_PER_TICK;
    for (int slot = 0; slot < 32; ++slot) {
        double sum = 0;
        for (size_t i = slot * slotSamples; i < (slot + 1) * slotSamples; ++i) sum += double(compiled[i]) * compiled[i];
        EXPECT_GT(std::sqrt(sum / double(slotSamples)), 0.01) << "slot " << slot;
    }

    // The stream interpreter gives the same bits.
    std::vector<float> interpreted(2 * size_t(MAX_SAMPLES));
    resetSynthState();
    renderInterpreted(interpreted.data(), TICK_COUNT);
    EXPECT_EQ(0, std::memcmp(interpreted.data(), compiled, sizeof compiled));

    // Both paths share the units' arithmetic, so the comparison above cannot
    // catch a value rounded at the wrong moment. This is the soundtrack of a
    // separate plain per-sample implementation, written from the description
    // of the units alone and sharing no code with this one.
    EXPECT_EQ(0x1982afd32c574477ull, hashSamples(compiled, 2 * size_t(MAX_SAMPLES)));
}

}  // namespace
