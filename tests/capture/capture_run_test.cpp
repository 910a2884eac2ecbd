// mirasynth-capture's frame capture as a user runs it: short captures ended
// by Escape or an interrupt, and encoders that are missing or fail.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";

// The frame dots printed after "Video capture started.": one per frame written.
int framesDotted(const std::string& out)
{
    const auto start = out.find("Video capture started.\n");
    int dots = 0;
    if (start == std::string::npos) return -1;
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] != '.') continue;
        const bool endsFrameLine = i > 0 && out[i - 1] == '\n';
        dots += endsFrameLine;
    }
    return dots;
}

TEST(CaptureRun, EscapeAfterTheFirstFrameGivesAOneFrameVideo)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.input = "\x1b";
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    ASSERT_EQ(0, run.exitStatus) << run.err;

    const std::string tail = "ffmpeg rendering! Please wait..\n"
                             "Video capture started.\n"
                             "TStart, OldTStart, Frame, t: 0.000000, 16, 0, 0\n"
                             ".\ndone!\n";
    ASSERT_LE(tail.size(), run.out.size());
    EXPECT_EQ(tail, run.out.substr(run.out.size() - tail.size()));
    EXPECT_EQ(42865244, fileSize(dir.file("mirasynth.wav")));

    auto video = probeVideo(dir.file(VIDEO));
    EXPECT_EQ("h264", video["codec_name"]);
    EXPECT_EQ("1920", video["width"]);
    EXPECT_EQ("1080", video["height"]);
    EXPECT_EQ("1", video["nb_read_frames"]);
}

// The interrupt comes once the second frame has begun, so the end of
// standard input (there is none) did not stop the capture after the first.
TEST(CaptureRun, InterruptWaitsForTheEncoderAndEndsWith130)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.signalWhenOutputHas = "TStart, OldTStart, Frame, t: 16.666667, 32, 1, 16\n";
    opts.signalToSend = SIGINT;
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    EXPECT_EQ(130, run.exitStatus) << run.err;

    const int frames = framesDotted(run.out);
    EXPECT_LE(2, frames) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("\ndone!\n"));
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted; " + VIDEO + " holds the " +
                                              std::to_string(frames) + " frames written so far\n"))
        << run.err;

    auto video = probeVideo(dir.file(VIDEO));
    EXPECT_EQ("h264", video["codec_name"]);
    EXPECT_EQ(std::to_string(frames), video["nb_read_frames"]);
}

// A capture whose standard error is no terminal (a log file, nohup, a
// scheduler's log) gets none of the encoder's statistics, which it draws
// over each other with carriage returns, while its other lines go there
// as they come; three seconds of frames, then SIGTERM.
TEST(CaptureRun, ALogGetsNoneOfTheEncodersRedrawnStatistics)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    bool sent = false, capturing = false;
    auto started = std::chrono::steady_clock::now();
    opts.watch = [&](pid_t pid, const std::string& out) {
        if (!capturing && out.find("Video capture started.\n") != std::string::npos) {
            capturing = true;
            started = std::chrono::steady_clock::now();
        }
        if (capturing && !sent && std::chrono::steady_clock::now() > started + std::chrono::seconds(3)) {
            kill(pid, SIGTERM);
            sent = true;
        }
    };
    const ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {"--size", "320x180"}, opts);
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(SIGTERM, run.endedBySignal) << run.err;
    EXPECT_GT(framesDotted(run.out), 60) << run.out;
    EXPECT_EQ(std::string::npos, run.err.find('\r')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Input #0, rawvideo")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted; capture_320x180.mp4 holds the ")) << run.err;
}

// With no EGL driver to load, the very first step fails: nothing is printed
// on standard output and no file is written.
TEST(CaptureRun, NoGraphicsContextIsReportedBeforeAnything)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.env = {"__EGL_VENDOR_LIBRARY_FILENAMES=" + dir.file("no-such-driver.json")};
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.find("mirasynth: cannot open the graphics context: ")) << run.err;
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(CaptureRun, MissingEncoderIsReportedBeforeTheMusicFile)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.env = {"PATH=" + dir.file("empty")};
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot start the encoder ffmpeg: not found on PATH\n", withoutPlan(run.err));
    EXPECT_EQ(std::string::npos, run.out.find("mirasynth rendering to file!"));
    EXPECT_FALSE(fileExists(dir.file(VIDEO)));
}

// Stand-ins for ffmpeg: one that dies before reading, one that says why it
// fails and dies before reading, one that reads every frame and then fails.
// None of the runs may claim to be done; what ffmpeg says still comes on
// standard error, and the capture's line ends with its last line.
TEST(CaptureRun, FailingEncoderIsAnError)
{
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"exit 3", "mirasynth: the encoder stopped taking frames after 0 frames (Broken pipe; "
                   "ffmpeg exited with status 3)\n"},
        {"cat >/dev/null; exit 4", "mirasynth: the encoder failed after 1 frames: ffmpeg exited with status 4\n"},
        {"echo 'Conversion failed!' >&2; exit 1",
         "Conversion failed!\nmirasynth: the encoder stopped taking frames after 0 frames (Broken pipe; "
         "ffmpeg exited with status 1): Conversion failed!\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string bin = writeFakeProgram(dir.file("bin"), "ffmpeg", c.script);

        ProgramOptions opts;
        opts.workDir = dir.path;
        opts.input = std::string(1, '\x1b');   // Escape
        opts.env = {"PATH=" + bin + ":/usr/bin:/bin"};
        ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
        EXPECT_EQ(1, run.exitStatus) << c.script;
        EXPECT_EQ(c.error, withoutPlan(run.err)) << c.script;
        EXPECT_EQ(std::string::npos, run.out.find("\ndone!\n")) << c.script;
        EXPECT_EQ(42865244, fileSize(dir.file("mirasynth.wav"))) << c.script;
    }
}

// With --web the capture writes the same bytes as without it (standard
// output, both sound files, the video) and beside them the web stream's
// video of the same frames.
TEST(CaptureRun, TheWebStreamChangesNoByteOfTheCapture)
{
    const std::string video = "capture_320x180.mp4";
    TempDir plain, web;
    ProgramRun runs[2];
    for (int k = 0; k < 2; ++k) {
        ProgramOptions opts;
        opts.workDir = k == 0 ? plain.path : web.path;
        opts.input = "\x1b";
        std::vector<std::string> args = {"--size", "320x180"};
        if (k == 1) args.push_back("--web");
        runs[k] = runProgram(builtProgram("mirasynth-capture"), args, opts);
        ASSERT_EQ(0, runs[k].exitStatus) << runs[k].err;
    }
    EXPECT_EQ(runs[0].out, runs[1].out);
    for (const std::string name : {"capture_320x180.mp4", "mirasynth.wav", "windows_gender_identification.wav"})
        EXPECT_TRUE(readWholeFile(plain.file(name)) == readWholeFile(web.file(name))) << name << " differs";
    EXPECT_FALSE(fileExists(plain.file("capture_320x180_web.mp4")));
    auto webVideo = probeVideo(web.file("capture_320x180_web.mp4"));
    EXPECT_EQ("1", webVideo["nb_read_frames"]);
    EXPECT_EQ("", webPictureAmiss(web.file("capture_320x180_web.mp4")));
    EXPECT_NE(std::string::npos, runs[1].err.find("mirasynth: ended early with the Escape key; " + video +
                                                  " and capture_320x180_web.mp4 hold the 1 frames written\n"))
        << runs[1].err;
}

// A web stream's encoder (a stand-in for it alone, known by its -crf 16)
// that takes the frames and fails: the capture fails naming it, and neither
// video replaces the earlier one, though the capture's encoder finished.
TEST(CaptureRun, AFailingWebEncoderKeepsNeitherVideo)
{
    TempDir dir;
    const std::string bin =
        writeFakeProgram(dir.file("bin"), "ffmpeg",
                         "case \" $* \" in *\" -crf 16 \"*) cat >/dev/null; echo 'Conversion failed!' >&2; exit 1;; "
                         "esac; exec /usr/bin/ffmpeg \"$@\"");
    for (const std::string name : {"capture_320x180.mp4", "capture_320x180_web.mp4"})
        std::ofstream(dir.file(name)) << "an earlier video";
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.input = "\x1b";
    opts.env = {"PATH=" + bin + ":/usr/bin:/bin"};
    const ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {"--size", "320x180", "--web"}, opts);
    EXPECT_EQ(1, run.exitStatus) << run.err;
    // The capture's encoder says what it did on standard error; the
    // capture's one line comes last.
    const std::string line =
        "mirasynth: the web encoder failed after 1 frames: ffmpeg exited with status 1: Conversion failed!\n";
    const std::string err = withoutPlan(run.err);
    EXPECT_EQ(err.size() - line.size(), err.find("mirasynth: ")) << run.err;
    EXPECT_NE(std::string::npos, err.find(line)) << run.err;
    for (const std::string name : {"capture_320x180.mp4", "capture_320x180_web.mp4"})
        EXPECT_EQ("an earlier video", readWholeFile(dir.file(name))) << name;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
}

}  // namespace
