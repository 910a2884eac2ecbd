// Every segment says what made it, and nothing wrong is joined: each fault
// caused for real (a changed byte, a segment without a record, a host whose
// llvmpipe works without AVX beside ones with 128-bit and 256-bit vectors,
// a segment whose frames differ at its seams), met by a rerun of the segment
// and by the join.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "segment_file.h"
#include "temp_dir.h"

namespace {

const std::string SIZE = "320x180";

std::string segmentName(int first, int last)
{
    return segmentFile(SIZE, first, last);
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
                  " is foreign: it has no record that can be read (No such file or directory)\n",
              refused.err);

    const ProgramRun rerun = segment(dir.path, 3720, 3729);
    EXPECT_EQ(0, rerun.exitStatus) << rerun.err;
    EXPECT_EQ("mirasynth: " + path +
                  " is foreign: it has no record that can be read (No such file or directory): rendering it again\n",
              rerun.err);
    EXPECT_NE(std::string::npos, rerun.out.find(": done, 10 frames")) << rerun.out;
    EXPECT_TRUE(fileExists(path + ".record"));
}

// The fingerprint and the host's name in a record, or the folder's renderer.
std::string fieldOf(const std::string& path, const std::string& name)
{
    const std::string text = readWholeFile(path);
    const size_t at = text.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 3;
    return text.substr(start, text.find('\n', start) - start);
}

const std::string WITHOUT_AVX = "GALLIUM_OVERRIDE_CPU_CAPS=sse4.1";

// The first segment fixes the folder's renderer. llvmpipe with 128-bit
// vectors computes what it does with 256-bit ones: its segments are taken.
// A host whose llvmpipe works without AVX computes otherwise: it refuses
// before it renders, in one line naming it, its fingerprint and the
// folder's, with status 3, and notes itself as left out; the join and the
// status go on without it. Removing the folder's renderer is how it changes.
TEST(SegmentRecords, AHostThatDrawsOtherwiseTakesNoSegment)
{
    TempDir dir;
    ASSERT_EQ(0, segment(dir.path, 3720, 3729).exitStatus);
    const std::string renderer = dir.file("renderer_" + SIZE + ".txt");
    const std::string fingerprint = fieldOf(renderer, "fingerprint");
    ASSERT_EQ(64u, fingerprint.size()) << readWholeFile(renderer);
    EXPECT_EQ(fingerprint, fieldOf(dir.file(segmentName(3720, 3729) + ".record"), "fingerprint"));
    ASSERT_EQ(0, segment(dir.path, 3730, 3739, {"LP_NATIVE_VECTOR_WIDTH=128"}).exitStatus);

    const ProgramRun refused = segment(dir.path, 3740, 3749, {WITHOUT_AVX, "MIRASYNTH_HOST=oldbox"});
    EXPECT_EQ(3, refused.exitStatus) << refused.err;
    const std::string prefix = "mirasynth: host oldbox makes otherwise than the folder's renderer (" + renderer +
                               ", fixed by " + fieldOf(renderer, "host") + "): the renderer's fingerprint is ";
    ASSERT_EQ(0u, refused.err.find(prefix)) << refused.err;
    const std::string theirs = refused.err.substr(prefix.size(), 12);
    EXPECT_NE(fingerprint.substr(0, 12), theirs);
    EXPECT_EQ(prefix + theirs + ", the folder's " + fingerprint.substr(0, 12) + "; it renders no segment there\n",
              refused.err);
    EXPECT_EQ("", refused.out);
    EXPECT_FALSE(fileExists(dir.file(segmentName(3740, 3749))));
    EXPECT_TRUE(fileExists(dir.file("left_out_" + SIZE + "/oldbox")));

    EXPECT_EQ(0, join(dir.path, "3720-3739").exitStatus) << "128-bit vectors draw the same bytes";
    const ProgramRun status = runProgram(builtProgram("mirasynth-join"),
                                         {"--size", SIZE, "--frames", "3720-3749", "--status", dir.path});
    EXPECT_NE(std::string::npos, status.out.find("  3740-3749   missing\n")) << status.out;
    EXPECT_NE(std::string::npos, status.out.find("host oldbox is left out: it makes otherwise than the folder's "
                                                 "renderer: the renderer's fingerprint is " + theirs))
        << status.out;

    // The folder's renderer removed, the next segment fixes its own: the
    // host without AVX now renders, and the segments before are stale.
    std::filesystem::remove(renderer);
    const ProgramRun fixes = segment(dir.path, 3740, 3749, {WITHOUT_AVX, "MIRASYNTH_HOST=oldbox"});
    EXPECT_EQ(0, fixes.exitStatus) << fixes.err;
    EXPECT_EQ(theirs, fieldOf(renderer, "fingerprint").substr(0, 12));
    const ProgramRun todo = runProgram(builtProgram("mirasynth-join"),
                                       {"--size", SIZE, "--frames", "3720-3749", "--todo", dir.path});
    EXPECT_EQ("3720 3729\n3730 3739\n", todo.out);
    EXPECT_EQ("", runProgram(builtProgram("mirasynth-join"), {"--size", SIZE, "--left-out", dir.path}).out);
}

// A segment whose frames differ from its neighbours' at its seams, though
// its record names the folder's renderer: drawn without AVX in a folder of
// its own, moved beside segments drawn with AVX2, its record's fingerprint
// made the folder's (a host that the fingerprint cannot tell apart). The
// join names both seams; run again here, the segment tool keeps the
// neighbour, whose seams it draws alike, and renders the odd one again.
TEST(SegmentRecords, ASeamFrameThatDiffersIsRefused)
{
    TempDir dir, other;
    ASSERT_EQ(0, segment(dir.path, 2400, 2409).exitStatus);
    ASSERT_EQ(0, segment(dir.path, 2420, 2429).exitStatus);
    ASSERT_EQ(0, segment(other.path, 2410, 2419, {WITHOUT_AVX}).exitStatus);
    const std::string name = segmentName(2410, 2419);
    std::filesystem::copy_file(other.file(name), dir.file(name));
    std::string record = readWholeFile(other.file(name + ".record"));
    const std::string theirs = fieldOf(other.file(name + ".record"), "fingerprint");
    record.replace(record.find(theirs), theirs.size(), fieldOf(dir.file("renderer_" + SIZE + ".txt"), "fingerprint"));
    std::ofstream(dir.file(name + ".record")) << record;

    const ProgramRun refused = join(dir.path, "2400-2429");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos, refused.err.find("mirasynth: cannot join: the seam between " + segmentName(2400, 2409) +
                                                  " and " + name + " differs: frame 2410 as " +
                                                  segmentName(2400, 2409) + " drew it after its last is not " + name +
                                                  "'s first frame\n"))
        << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("the seam between " + name + " and " + segmentName(2420, 2429)))
        << refused.err;
    EXPECT_FALSE(fileExists(dir.file("capture_" + SIZE + ".mp4")));

    const ProgramRun kept = segment(dir.path, 2400, 2409);
    EXPECT_EQ(0, kept.exitStatus) << kept.err;
    EXPECT_EQ(dir.path + "/" + segmentName(2400, 2409) + " is complete already: kept\n", kept.out);
    const ProgramRun rerun = segment(dir.path, 2410, 2419);
    EXPECT_EQ(0, rerun.exitStatus) << rerun.err;
    EXPECT_EQ("mirasynth: " + dir.path + "/" + name +
                  " is mismatched at a seam: its first frame is not as this host draws it: rendering it again\n",
              rerun.err);
    EXPECT_EQ(0, join(dir.path, "2400-2429").exitStatus);
}

}  // namespace
