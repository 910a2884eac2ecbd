// The record beside the movie's kept sound: read back as written, and
// refused where any field breaks its form, so that a damaged one is made
// again and never taken for the sound of a mix.
#include <gtest/gtest.h>

#include <string>

#include "movie_sound.h"

namespace {

TEST(MovieSoundRecord, ReadsBackAndRefusesWhatBreaksItsForm)
{
    SoundRecord record;
    record.mix = std::string(64, 'a');
    record.gain = 0.87599171763311723;
    record.loudness.truePeakDbtp = -1.1;
    record.loudness.integratedLufs = -14.5;
    record.sha256 = std::string(64, 'b');
    const std::string text = soundRecordText(record);
    SoundRecord read;
    ASSERT_FALSE(parseSoundRecord(text, read));
    EXPECT_EQ(record.mix, read.mix);
    EXPECT_EQ(record.gain, read.gain);   // to the bit: the gain says what the mix was multiplied by
    EXPECT_EQ(record.loudness.truePeakDbtp, read.loudness.truePeakDbtp);
    EXPECT_EQ(record.sha256, read.sha256);

    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const std::string damaged[] = {
        "",
        with("mirasynth movie sound 1", "mirasynth movie sound 2"),
        with("mix: a", "mix: A"),
        with("gain: 0.87599171763311723", "gain: 1.5"),
        with("gain: 0.87599171763311723", "gain: nan"),
        with("loudness: -14.5", "loudness: -14.5x"),
        with("sha256: " + std::string(64, 'b'), "sha256: none"),
        text + "more: 1\n",
        with("true peak", "peak"),
    };
    for (const std::string& bad : damaged) EXPECT_TRUE(parseSoundRecord(bad, read)) << bad;
}

}  // namespace
