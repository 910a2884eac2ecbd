// The check that a video was finished by its writer.
#include <gtest/gtest.h>

#include "mp4_file.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(Mp4Check, FinishedVideoPassesAndEveryCutOfItFails)
{
    TempDir dir;
    const std::string whole = dir.file("whole.mp4");
    ProgramRun made = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=0.2",
                                                     "-c:v", "libx264", whole});
    ASSERT_EQ(0, made.exitStatus) << made.err;
    EXPECT_TRUE(isCompleteMp4(whole.c_str()));

    const std::string bytes = readWholeFile(whole);
    ASSERT_GT(bytes.size(), 100u);
    for (size_t length : {size_t(0), size_t(4), size_t(8), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
        const std::string cut = dir.file("cut.mp4");
        writeFile(cut, bytes.substr(0, length));
        EXPECT_FALSE(isCompleteMp4(cut.c_str())) << "cut to " << length << " of " << bytes.size() << " bytes";
    }
    // Whole boxes but no movie box, as when the writer stopped before its end.
    writeFile(dir.file("nomovie.mp4"), std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16) +
                                           std::string("\0\0\0\x08" "mdat", 8));
    EXPECT_FALSE(isCompleteMp4(dir.file("nomovie.mp4").c_str()));
    // A box whose size was never filled in.
    writeFile(dir.file("open.mp4"), std::string("\0\0\0\0" "mdat", 8) + std::string("\0\0\0\x08" "moov", 8));
    EXPECT_FALSE(isCompleteMp4(dir.file("open.mp4").c_str()));
    EXPECT_FALSE(isCompleteMp4(dir.file("missing.mp4").c_str()));
}

// The first video track as the file stores it: its frames, its picture's
// size and the codec's configuration (the avcC box, which begins with its
// version, 1). The boxes are read from nested lists, each of which must
// outlive the pointers into it.
TEST(Mp4Check, TheVideoTrackIsRead)
{
    TempDir dir;
    const std::string path = dir.file("video.mp4");
    ProgramRun made = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x64:r=60",
                                                     "-frames:v", "7", "-c:v", "libx264", path});
    ASSERT_EQ(0, made.exitStatus) << made.err;
    Mp4Video video;
    ASSERT_FALSE(readMp4Video(path.c_str(), video));
    EXPECT_EQ(7, video.frames);
    EXPECT_EQ(96, video.width);
    EXPECT_EQ(64, video.height);
    ASSERT_FALSE(video.codecConfig.empty());
    EXPECT_EQ(1, video.codecConfig[0]);
    EXPECT_TRUE(readMp4Video(dir.file("missing.mp4").c_str(), video));
}

}  // namespace
