// The soundtrack's mix on small made-up tracks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "soundtrack_mix.h"

namespace {

// A stereo 44100 Hz wave of `bits` holding the given samples (left, right, ...).
PcmWave wave(int bits, const std::vector<double>& samples)
{
    PcmWave w;
    w.sampleRate = 44100;
    w.channels = 2;
    w.bits = bits;
    for (double s : samples) {
        if (bits == 16) {
            const int16_t v = int16_t(s * 32767);
            w.data.push_back(uint8_t(v & 0xff));
            w.data.push_back(uint8_t((v >> 8) & 0xff));
        } else {
            const int32_t v = int32_t(s * 2147483647.0);
            for (int k = 0; k < 4; ++k) w.data.push_back(uint8_t((uint32_t(v) >> (8 * k)) & 0xff));
        }
    }
    return w;
}

TEST(SoundtrackMix, MusicAndSpeechAddUpAndTheMixIsAsLongAsAskedFor)
{
    const PcmWave music = wave(32, {0.5, -0.5, 0.25, 0.25, 1.0, -1.0});
    const PcmWave speech = wave(16, {0.25, 0.25});
    const SoundtrackMix mix = mixSoundtrack(music, speech, 4);
    ASSERT_EQ(8u, mix.samples.size());
    EXPECT_EQ(1.0, mix.speechGain);
    EXPECT_FLOAT_EQ(float(music.sample(0) + speech.sample(0)), mix.samples[0]);
    EXPECT_FLOAT_EQ(float(music.sample(1) + speech.sample(1)), mix.samples[1]);
    // After the speech ends, the music as it is; after both, silence.
    EXPECT_EQ(float(music.sample(2)), mix.samples[2]);
    EXPECT_EQ(1.0f, mix.samples[4]);
    EXPECT_EQ(-1.0f, mix.samples[5]);
    EXPECT_EQ(0.0f, mix.samples[6]);
    EXPECT_EQ(0.0f, mix.samples[7]);
    EXPECT_DOUBLE_EQ(1.0, mix.plainPeak);
    EXPECT_EQ(0, mix.samplesOverFullScale);
}

// Where music and speech together would go beyond full scale, the speech
// is lowered as a whole and the music is left exactly as it is.
TEST(SoundtrackMix, SpeechIsLoweredWhereTheSumWouldClipAndTheMusicIsKept)
{
    const PcmWave music = wave(32, {0.5, 0.5, 0.9, -0.95, 0.3, 0.3});
    const PcmWave speech = wave(16, {0.2, 0.2, 0.2, -0.2, 0.0, 0.0});
    const SoundtrackMix mix = mixSoundtrack(music, speech, 3);
    EXPECT_EQ(2, mix.samplesOverFullScale);
    EXPECT_NEAR(1.15, mix.plainPeak, 1e-4);
    EXPECT_DOUBLE_EQ(1.0 / 44100, mix.plainPeakSeconds);
    EXPECT_NEAR(0.25, mix.speechGain, 1e-3);   // -0.95 - 0.25 × 0.2 reaches -1
    for (float s : mix.samples) EXPECT_LE(std::fabs(s), 1.0f);
    EXPECT_EQ(float(music.sample(4)), mix.samples[4]);
    EXPECT_FLOAT_EQ(float(music.sample(0) + mix.speechGain * speech.sample(0)), mix.samples[0]);
}

// A music file from elsewhere may hold -2^31, a little beyond full scale:
// the speech cannot mend that sample, which is held at full scale, and the
// speech keeps its level.
TEST(SoundtrackMix, MusicBeyondFullScaleOnItsOwnIsHeldThereAndTheSpeechKept)
{
    PcmWave music = wave(32, {0.0, 0.0});
    music.data = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};   // -2147483648, then 0
    const PcmWave speech = wave(16, {-0.25, 0.25});
    const SoundtrackMix mix = mixSoundtrack(music, speech, 1);
    EXPECT_EQ(1.0, mix.speechGain);
    EXPECT_EQ(-1.0f, mix.samples[0]);
    EXPECT_FLOAT_EQ(float(speech.sample(1)), mix.samples[1]);
}

}  // namespace
