// The encoder's versions read out of what ffmpeg writes: each names a
// version after its words, on one line.
#include <gtest/gtest.h>

#include "encoder_version_text.h"

namespace {

TEST(EncoderVersionText, NamesAVersionAfterTheWordsOrNone)
{
    const EncoderVersions read =
        encoderVersionsIn("ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\nbuilt with gcc",
                          std::string("\0\0\x01garbage x264 - core 164 r3095 baee400 - H.264/MPEG-4 AVC codec", 64));
    EXPECT_FALSE(read.problem);
    EXPECT_EQ("ffmpeg version 5.1.6-0+deb12u1; x264 - core 164 r3095 baee400", read.versions);
    // The words with no version after them, and a version cut by a control
    // byte, name none.
    EXPECT_TRUE(encoderVersionsIn("ffmpeg version Copyright (c) 2000", "x264 - core 164 r3095 - x").problem);
    EXPECT_TRUE(encoderVersionsIn("ffmpeg version 5.1", "x264 - core  - H.264").problem);
    EXPECT_TRUE(encoderVersionsIn("no ffmpeg here", "x264 - core 164 r3095 - x").problem);
}

}  // namespace
