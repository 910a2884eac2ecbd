// Every segment says what made it, and nothing wrong is joined: each fault
// caused for real (a changed byte, a segment without a record, segments
// drawn by llvmpipe with SSE turned off beside ones drawn with 128-bit and
// 256-bit vectors), met by a rerun of the segment and by the join.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string SIZE = "320x180";

std::string segmentName(int first, int last)
{
    char name[64];
    std::snprintf(name, sizeof name, "segment_%s_%04d_%04d.mp4", SIZE.c_str(), first, last);
    return name;
}

// Renders frames first to last into `dir` with `env` added.
ProgramRun segment(const std::string& dir, int first, int last, const std::vector<std::string>& env = {})
{
    ProgramOptions options;
    options.env = env;
    return runProgram(builtProgram("mirasynth-segment"),
                      {"--size", SIZE, std::to_string(first), std::to_string(last), dir}, options);
}

ProgramRun join(const std::string& dir, const std::string& frames)
{
    return runProgram(builtProgram("mirasynth-join"), {"--size", SIZE, "--frames", frames, dir});
}

// Flips one bit in the middle of the file's coded pictures.
void changeOneByte(const std::string& path)
{
    std::string bytes = readWholeFile(path);
    const size_t pictures = bytes.find("mdat");
    ASSERT_NE(std::string::npos, pictures);
    bytes[pictures + (bytes.size() - pictures) / 2] ^= 1;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A segment whose bytes changed after it was written is rendered again by a
// rerun, which says why, and refused by the join, which names it.
TEST(SegmentRecords, AChangedByteIsFoundByTheRerunAndTheJoin)
{
    TempDir dir;
    ASSERT_EQ(0, segment(dir.path, 3720, 3729).exitStatus);
    ASSERT_EQ(0, segment(dir.path, 3730, 3739).exitStatus);
    const std::string path = dir.path + "/" + segmentName(3730, 3739);
    const std::string made = readWholeFile(path);
    changeOneByte(path);

    const ProgramRun refused = join(dir.path, "3720-3739");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_EQ("mirasynth: cannot join: " + path + " is damaged: its bytes do not match its record\n", refused.err);
    EXPECT_FALSE(fileExists(dir.file("capture_" + SIZE + ".mp4")));

    const ProgramRun rerun = segment(dir.path, 3730, 3739);
    EXPECT_EQ(0, rerun.exitStatus) << rerun.err;
    EXPECT_EQ("mirasynth: " + path + " is damaged: its bytes do not match its record: rendering it again\n",
              rerun.err);
    EXPECT_TRUE(made == readWholeFile(path)) << "rendered again, the segment differs from the first one";
    EXPECT_EQ(0, join(dir.path, "3720-3739").exitStatus);
}

// A segment without a record (made by a build that wrote none, or copied
// without it) is foreign: rendered again by a rerun, refused by the join.
TEST(SegmentRecords, ASegmentWithoutARecordIsForeign)
{
    TempDir dir;
    ASSERT_EQ(0, segment(dir.path, 3720, 3729).exitStatus);
    ASSERT_EQ(0, segment(dir.path, 3730, 3739).exitStatus);
    const std::string path = dir.path + "/" + segmentName(3720, 3729);
    std::filesystem::remove(path + ".record");

    const ProgramRun refused = join(dir.path, "3720-3739");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_EQ("mirasynth: cannot join: " + path +
                  " has no record that can be read (No such file or directory): made by another build or program, "
                  "it is foreign\n",
              refused.err);

    const ProgramRun rerun = segment(dir.path, 3720, 3729);
    EXPECT_EQ(0, rerun.exitStatus) << rerun.err;
    EXPECT_NE(std::string::npos, rerun.err.find(path + " has no record that can be read")) << rerun.err;
    EXPECT_NE(std::string::npos, rerun.out.find(": done, 10 frames")) << rerun.out;
    EXPECT_TRUE(fileExists(path + ".record"));
}

// llvmpipe with 128-bit vectors computes what it does with 256-bit ones:
// such segments join. With SSE turned off it computes otherwise: the join
// names the segments on each side, and a rerun where SSE is on renders the
// segment again.
TEST(SegmentRecords, SegmentsOfARendererThatComputesOtherwiseAreNeverJoined)
{
    TempDir dir;
    ASSERT_EQ(0, segment(dir.path, 3720, 3729).exitStatus);
    ASSERT_EQ(0, segment(dir.path, 3730, 3739, {"LP_NATIVE_VECTOR_WIDTH=128"}).exitStatus);
    ASSERT_EQ(0, segment(dir.path, 3740, 3749, {"GALLIUM_NOSSE=1"}).exitStatus);

    EXPECT_EQ(0, join(dir.path, "3720-3739").exitStatus) << "128-bit vectors draw the same bytes";
    const ProgramRun refused = join(dir.path, "3720-3749");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_EQ(0u, refused.err.find("mirasynth: cannot join: the segments were not made alike: the renderer's "
                                   "fingerprint of " + segmentName(3720, 3729) + " and " + segmentName(3730, 3739) +
                                   " (")) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find(") against " + segmentName(3740, 3749) + " (")) << refused.err;

    const ProgramRun rerun = segment(dir.path, 3740, 3749);
    EXPECT_EQ(0, rerun.exitStatus) << rerun.err;
    EXPECT_EQ("mirasynth: " + dir.path + "/" + segmentName(3740, 3749) +
                  " is stale: the renderer's fingerprint differs from this host's: rendering it again\n",
              rerun.err);
    EXPECT_EQ(0, join(dir.path, "3720-3749").exitStatus);
}

}  // namespace
