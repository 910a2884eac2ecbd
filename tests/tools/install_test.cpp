// The programs installed as a package installs them (cmake --install into a
// temporary prefix) and run from there as a user runs them from PATH: the
// render worker found in libexec/mirasynth, the manual pages, a still, a
// short segment, the movie from a short capture, and a farm of the
// installed farm script, which finds its library and the programs there
// (mirasynth-farm among them).
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(Install, InstalledProgramsWorkFromTheirPrefix)
{
    TempDir prefix, work;
    const ProgramRun install = runProgram("/usr/bin/cmake", {"--install", MIRASYNTH_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(0, install.exitStatus) << install.out << install.err;
    const std::string bin = prefix.path + "/bin";
    EXPECT_TRUE(fileExists(prefix.path + "/libexec/mirasynth/mirasynth-render-worker"));
    EXPECT_FALSE(fileExists(bin + "/mirasynth-render-worker"));

    // Each program answers --version and has its manual page with the
    // sections a user looks for.
    ProgramOptions manual;
    manual.env = {"MANWIDTH=80"};
    for (const std::string program : {"mirasynth-capture", "mirasynth-music", "mirasynth-speech", "mirasynth-still",
                                      "mirasynth-mux", "mirasynth-segment", "mirasynth-plan", "mirasynth-join", "mirasynth-lock",
                                      "mirasynth-farm", "mirasynth-farm-parallel", "mirasynth-slurm-capture"}) {
        EXPECT_EQ(0u, runProgram(bin + "/" + program, {"--version"}).out.find(program + " 1.0.0 (commit "));
        const ProgramRun page =
            runProgram("/usr/bin/man", {"-l", prefix.path + "/share/man/man1/" + program + ".1"}, manual);
        for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
            EXPECT_NE(std::string::npos, page.out.find("\n" + section + "\n")) << program << ": " << section;
    }

    ProgramOptions options;
    options.workDir = work.path;
    options.env = {"PATH=" + bin + ":/usr/bin:/bin", "MIRASYNTH_RENDER_WORKERS=2"};
    auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        const ProgramRun done = runProgram(bin + "/" + program, args, options);
        EXPECT_EQ(0, done.exitStatus) << program << ": " << done.out << done.err;
        return done;
    };
    run("mirasynth-still", {"--size", "320x180", "50000"});
    EXPECT_TRUE(fileExists(work.file("frame_50000.png")));
    run("mirasynth-segment", {"--size", "320x180", "3720", "3723", work.path});
    EXPECT_TRUE(fileExists(work.file("segment_320x180_3720_3723.mp4.record")));
    options.input = "\x1b";   // the capture ends after its first frame
    run("mirasynth-capture", {"--size", "320x180"});
    options.input.clear();
    run("mirasynth-mux", {"--size", "320x180"});
    EXPECT_TRUE(fileExists(work.file("mirasynth_320x180.mp4")));
    run("mirasynth-farm-parallel", {"--size", "320x180", "--frames", "3720-3729", "--segments", "2", "--jobs", "1",
                                    "--video-only", work.file("farm")});
    EXPECT_TRUE(fileExists(work.file("farm/capture_320x180.mp4")));
}

}  // namespace
