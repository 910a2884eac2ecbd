// A segment whose children fail for real, as a user's machine causes it: a
// render worker killed, an encoder that fails and says why.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture_watch.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// A segment run from copies of the programs in its own folder, with two
// render workers and the stand-in for ffmpeg that the test writes in `bin`.
struct Segment {
    TempDir dir;
    std::string bin = copyPrograms(dir.file("bin"), {"mirasynth-segment", "mirasynth-render-worker"});
    std::string out = makeFolder(dir.file("out"), 0755);
    ProgramOptions options;

    Segment()
    {
        options.env = {"MIRASYNTH_RENDER_WORKERS=2", "PATH=" + bin + ":/usr/bin:/bin"};
        options.timeoutSeconds = 120;
    }
    ProgramRun run(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = args;
        all.push_back(out);
        return runProgram(bin + "/mirasynth-segment", all, options);
    }
};

// The segment runs its encoder quiet: what the encoder says is not shown,
// but the one line of the failure ends with its last line.
TEST(SegmentFaults, AFailingEncoderIsOneLineEndingWithWhatItSaid)
{
    Segment segment;
    writeFakeProgram(segment.bin, "ffmpeg",
                     "cat >/dev/null; echo 'frame=   11 fps=1.0' >&2; "
                     "echo 'Error writing trailer: No space left on device' >&2; exit 1");
    const ProgramRun run = segment.run({"--size", "320x180", "3700", "3710"});
    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ("mirasynth: the encoder failed after 11 frames: ffmpeg exited with status 1: "
              "Error writing trailer: No space left on device\n",
              run.err);
    EXPECT_TRUE(std::filesystem::is_empty(segment.out));
    EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
}

}  // namespace
