// How a capture meets the system, as users cause it for real: a terminal
// that stops background output, Ctrl-Z and "bg", an encoder that exits well
// after refusing frames, a second interrupt just after the video was put in
// place, and two captures started together in one folder.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "capture_watch.h"
#include "probe_video.h"
#include "run_program.h"
#include "shell_session.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";
constexpr double LONG_WAIT = 120;   // seconds; a capture's sound and speech come before its frames

// The capture process started from `bin` under strace, once it runs.
pid_t captureUnder(const std::string& bin)
{
    for (pid_t pid : processesUnder(bin + "/mirasynth-capture")) {
        const std::string cmdline = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.rfind(bin + "/mirasynth-capture", 0) == 0) return pid;
    }
    return -1;
}

// With "stty tostop" a terminal stops a process of a background group that
// writes to it. The encoder has a group of its own and writes its banner at
// once: it must still run, and the capture with it.
TEST(CaptureEndings, ATerminalThatStopsBackgroundOutputStopsNeitherTheEncoderNorTheCapture)
{
    Capture capture;
    ShellSession shell = startShell(capture.out, {"MIRASYNTH_RENDER_WORKERS=1"});
    typeKeys(shell, "stty tostop; " + capture.bin + "/mirasynth-capture\n");
    const bool framed = waitForScreen(shell, frameLine(2), LONG_WAIT);
    EXPECT_TRUE(framed) << shell.screen;
    const size_t mark = shell.screen.size();
    typeKeys(shell, "\x03");   // Ctrl-C
    EXPECT_TRUE(waitForScreen(shell, "mirasynth: interrupted; " + VIDEO + " holds the ", 60, mark)) << shell.screen;
    typeKeys(shell, "echo status=$?\n");
    EXPECT_TRUE(waitForScreen(shell, "status=130", 10, mark)) << shell.screen;
    endShell(shell);
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
    if (framed) {
        EXPECT_EQ("h264", probeVideo(capture.out + "/" + VIDEO)["codec_name"]);
    }
}

// Ctrl-Z stops the capture and "bg" lets it go on in the background, where
// it must neither read the terminal nor set its mode back (either would stop
// it again), and finish.
TEST(CaptureEndings, StoppedAndSentToTheBackgroundItFinishes)
{
    TempDir dir;
    ShellSession shell = startShell(dir.path);
    // 240 frames of the second act: several seconds, so that the bench is
    // still drawing when Ctrl-Z comes two seconds after its start.
    typeKeys(shell, builtProgram("capture_bench") + " 3720 240\n");
    ASSERT_TRUE(waitForScreen(shell, "render workers", 30)) << shell.screen;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    size_t mark = shell.screen.size();
    typeKeys(shell, "\x1a");   // Ctrl-Z
    ASSERT_TRUE(waitForScreen(shell, "Stopped", 10, mark)) << shell.screen;
    mark = shell.screen.size();
    typeKeys(shell, "bg\n");
    EXPECT_TRUE(waitForScreen(shell, "frames 3720 to 3959: ", LONG_WAIT, mark)) << shell.screen;
    typeKeys(shell, "wait %1; echo status=$?\n");
    EXPECT_TRUE(waitForScreen(shell, "status=0", 10, mark)) << shell.screen;
    EXPECT_EQ(std::string::npos, shell.screen.find("Stopped", mark)) << shell.screen;
    endShell(shell);
}

// An encoder that stops taking frames and then exits with status 0, having
// written a finished video of what it took: the capture failed, and an
// earlier video stays as it was.
TEST(CaptureEndings, AnEncoderThatRefusedFramesNeverReplacesAnEarlierVideo)
{
    Capture capture;
    const std::string good = capture.dir.file("good.mp4");
    const ProgramRun made = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                           "color=c=red:s=64x64:d=0.2", "-c:v", "libx264", good});
    ASSERT_EQ(0, made.exitStatus) << made.err;
    std::ofstream(capture.out + "/" + VIDEO) << "an earlier capture";
    writeFakeProgram(capture.bin, "ffmpeg", "head -c 6220800 >/dev/null; cp \"$GOOD\" " + VIDEO + "; exit 0");
    capture.options.env.push_back("PATH=" + capture.bin + ":/usr/bin:/bin");
    capture.options.env.push_back("GOOD=" + good);

    const ProgramRun run = capture.run();
    EXPECT_EQ(1, run.exitStatus) << run.err;
    const std::vector<std::string> lines = ownLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    EXPECT_EQ(0u, lines[0].find("mirasynth: the encoder stopped taking frames after ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("ffmpeg exited with status 0)")) << lines[0];
    EXPECT_EQ("an earlier capture", readWholeFile(capture.out + "/" + VIDEO));
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
}

// A second interrupt that comes just after the video was put in place (held
// there for four seconds by strace) must not say that the video is not kept:
// it is.
TEST(CaptureEndings, ASecondInterruptAfterTheVideoIsInPlaceKeepsIt)
{
    Capture capture;
    const std::string video = capture.out + "/" + VIDEO;
    int sent = 0;
    auto first = std::chrono::steady_clock::now();
    capture.options.watch = [&](pid_t, const std::string& out) {
        const pid_t pid = captureUnder(capture.bin);
        if (sent == 0 && pid > 0 && out.find(frameLine(1)) != std::string::npos) {
            kill(pid, SIGINT);
            first = std::chrono::steady_clock::now();
            sent = 1;
        } else if (sent == 1 && pid > 0 && fileExists(video) &&
                   std::chrono::steady_clock::now() - first > std::chrono::milliseconds(1200)) {
            kill(pid, SIGINT);
            sent = 2;
        }
    };
    const ProgramRun run = runProgram("/usr/bin/strace", {"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                                          "-e", "inject=rename,renameat,renameat2:delay_exit=4000000",
                                                          capture.bin + "/mirasynth-capture"},
                                      capture.options);
    ASSERT_EQ(2, sent) << run.err;
    EXPECT_EQ(SIGINT, run.endedBySignal) << run.exitStatus << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("not kept")) << run.err;
    EXPECT_EQ("h264", probeVideo(video)["codec_name"]);
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
}

// Two captures started together in one folder: the first makes its
// temporary folder and is held there by strace for 10 seconds before it can
// do more, while the second looks for leftovers of killed captures. Neither
// may take the other's folder for one.
TEST(CaptureEndings, TwoCapturesInOneFolderLeaveEachOthersWorkAlone)
{
    Capture capture;
    for (auto& entry : capture.options.env) entry = "MIRASYNTH_RENDER_WORKERS=1";
    capture.options.env.push_back("MESA_SHADER_CACHE_DISABLE=true");   // no folders made but the capture's own
    capture.options.keepInputOpen = false;
    capture.options.input = "\x1b";   // Escape: each ends after its first frame
    ProgramRun first;
    ProgramOptions traced = capture.options;
    traced.env.push_back(NO_LEAK_CHECK);
    std::thread held([&] {
        first = runProgram("/usr/bin/strace", {"-o", "/dev/null", "-e", "trace=mkdir,mkdirat", "-e",
                                               "inject=mkdir,mkdirat:delay_exit=10000000",
                                               capture.bin + "/mirasynth-capture"},
                           traced);
    });
    bool folderMade = false;
    for (int wait = 0; wait < 600 && !folderMade; ++wait) {
        for (const std::string& name : hiddenEntries(capture.out)) folderMade = folderMade || name[1] == 'c';
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ProgramRun second = capture.run();
    held.join();
    ASSERT_TRUE(folderMade);
    for (const ProgramRun* run : {&first, &second}) {
        EXPECT_EQ(0, run->exitStatus) << run->err;
        EXPECT_EQ(std::vector<std::string>{"mirasynth: ended early with the Escape key; " + VIDEO +
                                           " holds the 1 frames written"},
                  ownLines(run->err))
            << run->err;
        EXPECT_NE(std::string::npos, run->out.find("\ndone!\n"));
    }
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_EQ("1", probeVideo(capture.out + "/" + VIDEO)["nb_read_frames"]);
}

}  // namespace

// On a terminal: the status line shows on standard error while standard
// output, sent to a file, keeps its bytes; an arrow key and Alt with a key
// leave the capture running; the Escape key ends it, and it says so.
TEST(CaptureEndings, OnATerminalTheProgressShowsKeysOtherThanEscapeAreIgnoredAndEscapeEndsIt)
{
    Capture capture;
    ShellSession shell = startShell(capture.out);
    typeKeys(shell, capture.bin + "/mirasynth-capture --size 64x64 > stdout.txt\n");
    ASSERT_TRUE(waitForScreen(shell, "% of the work, ", LONG_WAIT)) << shell.screen;
    size_t mark = shell.screen.size();
    typeKeys(shell, "\x1b[A");   // the up arrow
    typeKeys(shell, "\x1bx");    // Alt with x
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Still going: the line shows frames after those keys.
    EXPECT_TRUE(waitForScreen(shell, "% of the work, ", 10, mark)) << shell.screen;
    EXPECT_EQ(std::string::npos, shell.screen.find("ended early", mark)) << shell.screen;
    mark = shell.screen.size();
    typeKeys(shell, std::string(1, '\x1b'));   // the Escape key
    EXPECT_TRUE(waitForScreen(shell, "mirasynth: ended early with the Escape key; capture_64x64.mp4 holds the ", 60,
                              mark))
        << shell.screen;
    typeKeys(shell, "echo status=$?\n");
    EXPECT_TRUE(waitForScreen(shell, "status=0", 10, mark)) << shell.screen;
    endShell(shell);

    const std::string out = readWholeFile(capture.out + "/stdout.txt");
    EXPECT_EQ(std::string::npos, out.find('\x1b'));
    EXPECT_EQ(std::string::npos, out.find("of the work"));
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(".\ndone!\n", out.substr(out.size() - 8));
    size_t frames = 0;
    for (size_t at = 0; (at = out.find("TStart, OldTStart, Frame, t: ", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(std::to_string(frames), probeVideo(capture.out + "/capture_64x64.mp4")["nb_read_frames"]);
    EXPECT_GT(frames, 1u);
}

// With standard output on the same terminal, the status line keeps to the
// terminal's last row, below a scrolling region in which the frame lines go
// on, and the whole screen scrolls again once the capture has ended.
TEST(CaptureEndings, WithStandardOutputOnTheTerminalTheProgressKeepsToTheLastRow)
{
    Capture capture;
    ShellSession shell = startShell(capture.out);   // 40 rows
    typeKeys(shell, capture.bin + "/mirasynth-capture --size 64x64\n");
    ASSERT_TRUE(waitForScreen(shell, "% of the work, ", LONG_WAIT)) << shell.screen;
    const size_t region = shell.screen.find("\x1b[1;39r");
    EXPECT_NE(std::string::npos, region);
    EXPECT_NE(std::string::npos, shell.screen.find("\x1b[40;1H\x1b[2Kframe ", region));
    typeKeys(shell, std::string(1, '\x1b'));
    EXPECT_TRUE(waitForScreen(shell, "\ndone!", 60)) << shell.screen;
    EXPECT_TRUE(waitForScreen(shell, "\x1b[r", 10, region));
    endShell(shell);
}
