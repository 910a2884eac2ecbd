// Every program a user runs, asked for help or given what it does not
// understand: help on standard output and status 0, one line naming the
// argument and the usage on standard error and status 2, and in every case
// nothing written.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

// One command line that must be turned down. The table fills it by position, so the arguments come
// first and the expected message second.
struct Refusal {
    std::vector<std::string> args;
    // It has to be the complete line without its newline: the test joins "\nusage: " straight onto
    // it, so a shortened message would not match.
    std::string line;   // the first line of standard error, after "<program>: "
};

// The name serves twice: builtProgram() finds the executable by it, and the tests expect the
// program to use the same name in its usage, version and error lines.
struct ProgramCase {
    std::string program;
    std::vector<Refusal> refusals;
};

// The help, version and refusal tests all loop over this table, so a program added here is held to
// all three. Many rows sit just outside a limit: 63 where 64 is the least, 7681 where 7680 is the
// most, 121534 after 121533. Others depend on two arguments together: frames 0-9 are ten frames,
// so 11 segments are one too many. When a limit or a wording changes in a program, its row must
// change with it.
const ProgramCase PROGRAMS[] = {
    {"capture_bench",
     {{{"3720"}, "wrong arguments"},
      {{"--size", "100x50", "3720", "2"}, "the size 100x50 is too small: at least 64 pixels each way"}}},
    {"mirasynth-capture",
     {{{"--bogus"}, "unknown option --bogus"},
      {{"one", "two"}, "unexpected argument two"},
      {{"--out", "a", "b"}, "give the folder as --out DIR or as DIR, not both"},
      {{"-x.mp4"}, "unknown option -x.mp4"},
      {{"--size"}, "option --size needs a size WIDTHxHEIGHT"},
      {{"--size", "1920"}, "not a size WIDTHxHEIGHT: 1920"},
      {{"--size", "1920x-1080"}, "not a size WIDTHxHEIGHT: 1920x-1080"},
      {{"--size", "63x1080"}, "the size 63x1080 is too small: at least 64 pixels each way"},
      {{"--size", "7681x4320"}, "the size 7681x4320 is too large: at most 7680x4320"},
      {{"--size", "3840x4321"}, "the size 3840x4321 is too large: at most 7680x4320"},
      {{"--size", "640x480", "--size", "640x480"}, "option --size given twice"},
      {{"--web", "--size", "1281x720"}, "the web stream needs a size of even numbers, not 1281x720"},
      {{"--encoder-threads", "0"}, "not a whole number from 1 to 128: 0"},
      {{"--encoder-threads", "3x"}, "not a whole number from 1 to 128: 3x"}}},
    {"mirasynth-music",
     {{{"--bogus"}, "unknown option --bogus"},
      {{"a.wav", "b.wav"}, "unexpected argument b.wav"},
      {{"-x.wav"}, "unknown option -x.wav"}}},
    {"mirasynth-speech",
     {{{"--bogus"}, "unknown option --bogus"},
      {{"a.wav", "b.wav"}, "unexpected argument b.wav"},
      {{"-x.wav"}, "unknown option -x.wav"}}},
    {"mirasynth-still",
     {{{"--bogus", "1000"}, "unknown option --bogus"},
      {{"1000", "abc"}, "not a frame time in whole milliseconds from 0 to 121533: abc"},
      {{"121534"}, "not a frame time in whole milliseconds from 0 to 121533: 121534"},
      {{"--out", "-pictures", "1000"}, "option --out needs a folder"},
      {{"--out", "a", "--out", "b", "1000"}, "option --out given twice"},
      {{"--size", "64x63", "1000"}, "the size 64x63 is too small: at least 64 pixels each way"}}},
    {"mirasynth-mux",
     {{{"--bogus"}, "unknown option --bogus"},
      {{"one", "two"}, "unexpected argument two"},
      {{"--web", "--web"}, "option --web given twice"},
      {{"--size", "8000x100"}, "the size 8000x100 is too large: at most 7680x4320"},
      {{"--web", "--size", "1281x720"}, "the web movie needs a size of even numbers, not 1281x720"},
      {{""}, "the folder's name is empty"},
      {{"-folder"}, "unknown option -folder"}}},
    {"mirasynth-segment",
     {{{"0", "9"}, "give --frames FIRST-LAST, or FIRST LAST DIR"},
      {{"--frames", "0-9", "a", "b"}, "unexpected argument b"},
      {{"--frames", "0-9", "--out", "a", "b"}, "give the folder as --out DIR or as DIR, not both"},
      {{"--out", "a", "0", "9", "b"}, "give the folder as --out DIR or as DIR, not both"},
      {{"9", "0", "out"}, "not a range of frames FIRST-LAST from 0 to 7292: 9-0"},
      {{"0", "9", ""}, "the folder's name is empty"},
      {{"--web", "--size", "640x361", "0", "9", "out"},
       "the web stream needs a size of even numbers, not 640x361"}}},
    {"mirasynth-plan",
     {{{}, "give the number of segments N"},
      {{"--frames", "0-9", "11"}, "N must be a whole number from 1 to 10, the frames there are, not 11"},
      {{"--frames", "0-9", "--frames", "0-9", "2"}, "option --frames given twice"},
      {{"--frames", "5"}, "not a range of frames FIRST-LAST from 0 to 7292: 5"},
      {{"--parts", "3"}, "unexpected argument 3"}}},
    {"mirasynth-join",
     {{{"a", "b"}, "unexpected argument b"},
      {{"--out", "a", "b"}, "give the folder as --out DIR or as DIR, not both"},
      {{"--frames"}, "option --frames needs FIRST-LAST"},
      {{"--frames", "0-7293", "out"}, "not a range of frames FIRST-LAST from 0 to 7292: 0-7293"},
      {{"--web", "--web", "out"}, "option --web given twice"}}},
    {"mirasynth-farm",
     {{{"--bogus"}, "unknown option --bogus"},
      {{"nosuch", "out"}, "no such subcommand: nosuch"},
      {{"plan"}, "wrong operands for plan"}}},
    {"mirasynth-lock",
     {{{}, "give the lock FILE and the COMMAND to run"},
      {{"run.lock"}, "give the lock FILE and the COMMAND to run"},
      {{"--bogus", "run.lock", "true"}, "unknown option --bogus"},
      {{"", "true"}, "the lock file's name is empty"}}},
    {"mirasynth-render-worker",
     {{{"1", "2", "0"}, "wrong arguments"},
      {{"3", "2", "0", "5"}, "wrong arguments"},
      {{"--size", "64x64x", "1", "2", "0", "5"}, "not a size WIDTHxHEIGHT: 64x64x"}}},
};

// True only if the folder has no entry at all. Names beginning with a dot count as entries, so a
// forgotten temporary file is noticed too. A folder that does not exist makes is_empty throw,
// which fails the test instead of passing as empty.
bool isEmptyFolder(const std::string& folder)
{
    // The overload without an error code is the one that throws.
    return std::filesystem::is_empty(folder);
}

// Both spellings are run for each program, and each run must leave standard error empty.
TEST(ProgramArguments, HelpIsShownAndNothingWritten)
{
    for (const ProgramCase& program : PROGRAMS) {
        for (const std::string help : {"--help", "-h"}) {
            // Made anew inside the inner loop, so whatever is found afterwards was left by this
            // run and not by the one before.
            TempDir dir;
            ProgramOptions options;
            // Relative names resolve against the working directory, so a file written under a
            // default name would land here and be seen by the check below.
            options.workDir = dir.path;
            const ProgramRun run = runProgram(builtProgram(program.program), {help}, options);
            EXPECT_EQ(0, run.exitStatus) << program.program << " " << help;
            // Comparing find() with 0 asks that the text begins with the usage; text found further
            // on, or not at all (npos), fails.
            EXPECT_EQ(0u, run.out.find("usage: " + program.program)) << run.out;
            EXPECT_NE(std::string::npos, run.out.find("Exit status")) << program.program;
            EXPECT_EQ("", run.err) << program.program;
            EXPECT_TRUE(isEmptyFolder(dir.path)) << program.program << " " << help;
        }
    }
}

// --version is one line with the version and the commit; with --verbose the
// programs that draw or encode also name the renderer and the encoder.
TEST(ProgramArguments, VersionIsOneLineAndVerboseNamesWhatDecidesTheBytes)
{
    for (const ProgramCase& program : PROGRAMS) {
        TempDir dir;
        ProgramOptions options;
        options.workDir = dir.path;
        const ProgramRun run = runProgram(builtProgram(program.program), {"--version"}, options);
        EXPECT_EQ(0, run.exitStatus) << program.program;
        // The match stops after "(commit " because the commit differs from build to build; the
        // version number is fixed here and has to follow a release.
        EXPECT_EQ(0u, run.out.find(program.program + " 1.0.0 (commit ")) << run.out;
        // Counts newlines, so a missing final newline fails just as a second line does.
        EXPECT_EQ(1, std::count(run.out.begin(), run.out.end(), '\n')) << run.out;
        EXPECT_EQ("", run.err) << program.program;
        EXPECT_TRUE(isEmptyFolder(dir.path)) << program.program;
    }
    const ProgramRun verbose = runProgram(builtProgram("mirasynth-capture"), {"--version", "--verbose"});
    EXPECT_EQ(0, verbose.exitStatus);
    // A leading "\n" demands that the item starts a line of its own below the first; " Mesa " and
    // "; x264 - core " may stand anywhere within a line.
    for (const std::string line : {"\nrenderer: llvmpipe", "\nOpenGL: ", " Mesa ", "\nencoder: ffmpeg version ",
                                   "; x264 - core ", "\nspeech engine: espeak-ng "})
        EXPECT_NE(std::string::npos, verbose.out.find(line)) << line << " in " << verbose.out;
}

// Each refusal is a run of its own, so one wrong message does not hide the others: the EXPECT
// checks report and the loops go on.
TEST(ProgramArguments, WhatIsNotUnderstoodIsNamedWithTheUsageAndNothingWritten)
{
    for (const ProgramCase& program : PROGRAMS) {
        for (const Refusal& refusal : program.refusals) {
            TempDir dir;
            ProgramOptions options;
            options.workDir = dir.path;
            const ProgramRun run = runProgram(builtProgram(program.program), refusal.args, options);
            EXPECT_EQ(2, run.exitStatus) << program.program << " " << refusal.line;
            // For the second --web of mirasynth-mux, standard error must begin with
            // "mirasynth-mux: option --web given twice", then a line beginning "usage:
            // mirasynth-mux". A warning printed ahead of it would fail, as the match must be at
            // position 0.
            EXPECT_EQ(0u, run.err.find(program.program + ": " + refusal.line + "\nusage: " + program.program))
                << run.err;
            EXPECT_EQ("", run.out) << program.program;
            // Arguments must be judged before anything is created: "--out a --out b 1000" may not
            // leave a folder "a" behind.
            EXPECT_TRUE(isEmptyFolder(dir.path)) << program.program << " " << refusal.line;
        }
    }
}

// Every program that writes into a folder takes it as --out DIR or as a lone
// operand, with or without --frames: its files are the same either way.
TEST(ProgramArguments, TheFolderIsTakenAsDirOrAsTheOperandAlike)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;   // the folder follows, as --out DIR or as DIR
        std::string file;                // what it writes there
        // Given to the program as its standard input; the capture gets a single Escape byte, the
        // segment nothing.
        std::string input;
    };
    const Case cases[] = {
        {"mirasynth-segment", {"--size", "320x180", "--frames", "3720-3721"}, "segment_320x180_3720_3721.mp4", ""},
        {"mirasynth-capture", {"--size", "320x180"}, "capture_320x180.mp4", "\x1b"},
    };
    for (const Case& c : cases) {
        // Indexed by asOperand: 0 holds the file made with --out DIR, 1 the one made with DIR
        // alone. It is declared outside the inner loop because both contents are needed after it.
        std::string made[2];
        for (const bool asOperand : {false, true}) {
            // Each form gets a separate folder, so the second run cannot find, reuse or be
            // compared with the first one's file.
            TempDir work;
            const std::string dir = makeFolder(work.file("out"), 0755);
            std::vector<std::string> args = c.args;
            // Must come before the folder is appended: the segment's arguments end in "--out", DIR
            // in one round and in DIR alone in the other.
            if (!asOperand) args.push_back("--out");
            args.push_back(dir);
            ProgramOptions options;
            // The parent of the target folder, so a program that ignored its argument and wrote to
            // the working directory would not put the file where it is read below.
            options.workDir = work.path;
            options.input = c.input;
            const ProgramRun run = runProgram(builtProgram(c.program), args, options);
            EXPECT_EQ(0, run.exitStatus) << c.program << ": " << run.err;
            made[asOperand] = readWholeFile(dir + "/" + c.file);
            // Without this, two runs that both made nothing would compare equal at the end.
            EXPECT_FALSE(made[asOperand].empty()) << c.program << (asOperand ? " DIR" : " --out DIR");
        }
        // Byte for byte, so the encoding has to be repeatable from run to run. EXPECT_TRUE keeps a
        // mismatch from printing two whole videos, as EXPECT_EQ would.
        EXPECT_TRUE(made[0] == made[1]) << c.program;
    }
}

}  // namespace

namespace {

// scripts/capture answers --help at once: no package installed, nothing
// built (a stand-in cmake and apt-get would leave a mark), nothing run.
TEST(ProgramArguments, TheCaptureScriptAnswersHelpWithoutBuilding)
{
    TempDir dir;
    const std::string mark = dir.file("built");
    const std::string bin = makeFolder(dir.file("bin"), 0755);
    for (const std::string tool : {"cmake", "apt-get", "dpkg-query", "sudo"})
        writeFakeProgram(bin, tool, "touch " + mark);
    ProgramOptions options;
    options.workDir = dir.path;
    options.env = {"PATH=" + bin + ":/usr/bin:/bin"};
    for (const std::string help : {"--help", "-h"}) {
        // The script is run from the source tree, not through builtProgram(), as it is not
        // something the build makes.
        const ProgramRun run = runProgram(std::string(MIRASYNTH_SOURCE_DIR) + "/scripts/capture", {help}, options);
        EXPECT_EQ(0, run.exitStatus) << run.err;
        EXPECT_EQ(0u, run.out.find("usage: scripts/capture [--size WxH] [--web] [DIR]\n")) << run.out;
        EXPECT_EQ("", run.err);
    }
    EXPECT_FALSE(fileExists(mark));
}

}  // namespace
