// mirasynth-still as a user runs it: the pictures it writes and how it fails.
#include <gtest/gtest.h>
#include <png.h>

#include "png_reader.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// The first frame (fade-in from black) and every frame from 104 s on are black.
TEST(StillTool, FramesAtStartAndAfterSecondActAreBlackFullFrames)
{
    TempDir dir;
    // Frame times are whole milliseconds and come back in the file names, so 104000 is 104 s and
    // gives frame_104000.png. Standard output must list one path per picture, in the order of the
    // arguments.
    ProgramRun run = runProgram(builtProgram("mirasynth-still"), {"--out", dir.path, "0", "104000"});
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(dir.file("frame_0.png") + "\n" + dir.file("frame_104000.png") + "\n", run.out);

    for (const char* name : {"frame_0.png", "frame_104000.png"}) {
        const PngPicture picture = readPng(dir.file(name));
        ASSERT_EQ("", picture.error) << name;
        EXPECT_EQ(1920, picture.width) << name;
        EXPECT_EQ(1080, picture.height) << name;
        EXPECT_EQ(PNG_COLOR_TYPE_RGB, picture.colorType) << name;
        EXPECT_EQ(8, picture.bitDepth) << name;
        // 1920 x 1080 x 3 is 6220800 bytes, with no alpha and no row padding. Asserted before the
        // count below, because an empty pixel buffer would otherwise pass as black.
        ASSERT_EQ(1920u * 1080u * 3u, picture.pixels.size()) << name;
        size_t lit = 0;
        for (unsigned char value : picture.pixels) lit += value != 0;
        EXPECT_EQ(0u, lit) << name;
    }
}

TEST(StillTool, BadArgumentsGiveUsage)
{
    struct Case {
        std::vector<std::string> args;
        // Only the start of standard error is compared, so the rest of the usage text can change
        // without touching these cases.
        std::string errorStart;
    };
    // A command line that cannot be used exits with 2, while a failed write exits with 1. "-3" is
    // taken for an option, not for a negative time.
    const Case cases[] = {
        {{}, "mirasynth-still: no frame time given\nusage: mirasynth-still"},
        {{"--out"}, "mirasynth-still: option --out needs a folder\nusage: mirasynth-still"},
        {{"12.5"}, "mirasynth-still: not a frame time in whole milliseconds from 0 to 121533: 12.5\n"},
        {{"-3"}, "mirasynth-still: unknown option -3\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = runProgram(builtProgram("mirasynth-still"), c.args);
        EXPECT_EQ(2, run.exitStatus) << c.errorStart;
        EXPECT_EQ(0u, run.err.find(c.errorStart)) << run.err;
        EXPECT_EQ("", run.out);
    }
}

TEST(StillTool, MissingOutputFolderIsReported)
{
    TempDir dir;
    ProgramRun run = runProgram(builtProgram("mirasynth-still"), {"--out", dir.file("none"), "104000"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot write " + dir.file("none/frame_104000.png") + ": No such file or directory\n",
              run.err);
}

}  // namespace
