// mirasynth-speech failing as a user would see it: one line on standard
// error, a non-zero exit and no file, partial or temporary, left behind.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run_program.h"
#include "temp_dir.h"

namespace {

int entriesIn(const std::string& folder)
{
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) { (void)e; ++entries; }
    return entries;
}

TEST(SpeechTool, NoVoiceDataGivesOneLineAndNoFile)
{
    TempDir dir;
    const std::string empty = dir.file("no-voices");
    const std::string work = dir.file("work");
    ASSERT_EQ(0, mkdir(empty.c_str(), 0755));
    ASSERT_EQ(0, mkdir(work.c_str(), 0755));
    ProgramOptions opts;
    opts.workDir = work;
    opts.env = {"ESPEAK_DATA_PATH=" + empty};   // where espeak-ng looks for its voice data
    ProgramRun run = runProgram(builtProgram("mirasynth-speech"), {}, opts);
    EXPECT_NE(0, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot start the speech engine: no usable voice data in " + empty +
                  ": No such file or directory\n",
              run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, entriesIn(work));
}

TEST(SpeechTool, UnwritableFolderGivesOneLineAndNoFile)
{
    TempDir dir;
    const std::string locked = makeFolder(dir.file("locked"), 0555);
    ProgramOptions opts;
    opts.workDir = locked;
    opts.asNobody = true;   // root writes anywhere; an ordinary user cannot write here
    // espeak-ng probes the sound server through libpulse even when it only
    // renders into memory, and libpulse complains on standard error when it
    // cannot write to the home folder: give the user a home it can write.
    opts.env = {"HOME=" + dir.path};
    ProgramRun run = runProgram(builtProgram("mirasynth-speech"), {}, opts);
    EXPECT_NE(0, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot write windows_gender_identification.wav: Permission denied\n", run.err);
    EXPECT_EQ("SAPI rendering! Please wait..\n", run.out);
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(0, entriesIn(locked));
}

TEST(SpeechTool, MissingFolderInPathIsReported)
{
    TempDir dir;
    const std::string path = dir.file("no/such/dir/speech.wav");
    ProgramRun run = runProgram(builtProgram("mirasynth-speech"), {path});
    EXPECT_NE(0, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot write " + path + ": No such file or directory\n", run.err);
    EXPECT_EQ(0, entriesIn(dir.path));
}

}  // namespace
