// mirasynth-music as a user runs it: the file it writes and how it fails.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(MusicTool, WritesTheMusicFileWithItsHeader)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    ProgramRun run = runProgram(builtProgram("mirasynth-music"), {}, opts);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);

    const std::string bytes = readWholeFile(dir.file("mirasynth.wav"));
    // A 44-byte header and 42865200 bytes of samples: at 8 bytes a frame and 44100 frames a
    // second, 121.5 seconds.
    ASSERT_EQ(42865244u, bytes.size());
    // Numbers are little-endian: the RIFF size 0x028e1254 is the file size less 8, the data size
    // 0x028e1230 the file size less 44. The explicit lengths keep the zero bytes, at which a plain
    // C string would end.
    const std::string header = std::string("RIFF") + std::string("\x54\x12\x8e\x02", 4) + "WAVEfmt " +
        std::string("\x10\0\0\0\x01\0\x02\0", 8) + std::string("\x44\xac\0\0", 4) +
        std::string("\x20\x62\x05\0", 4) + std::string("\x08\0\x20\0", 4) + "data" +
        std::string("\x30\x12\x8e\x02", 4);
    EXPECT_EQ(header, bytes.substr(0, 44));
}

TEST(MusicTool, UnwritableFolderGivesClearErrorAndNoFile)
{
    TempDir dir;
    const std::string locked = makeFolder(dir.file("locked"), 0555);
    ProgramOptions opts;
    opts.workDir = locked;
    opts.asNobody = true;   // root writes anywhere; an ordinary user cannot write here
    ProgramRun run = runProgram(builtProgram("mirasynth-music"), {}, opts);
    EXPECT_NE(0, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot write mirasynth.wav: Permission denied\n", run.err);
    EXPECT_EQ("", run.out);
    // Gives the owner write permission back, without which an owner other than root could not
    // delete a file left inside.
    chmod(locked.c_str(), 0755);
    int entries = 0;
    // The iterator skips "." and ".." but not other dot names, so a hidden temporary file left
    // behind counts too.
    for (auto& e : std::filesystem::directory_iterator(locked)) { (void)e; ++entries; }
    EXPECT_EQ(0, entries);
}

TEST(MusicTool, MissingFolderInPathIsReported)
{
    TempDir dir;
    ProgramRun run = runProgram(builtProgram("mirasynth-music"), {dir.file("no/such/dir/m.wav")});
    EXPECT_NE(0, run.exitStatus);
    // Only this fragment must appear, with the path as it was passed.
    EXPECT_NE(std::string::npos, run.err.find("cannot write " + dir.file("no/such/dir/m.wav") +
                                              ": No such file or directory"));
}

}  // namespace
