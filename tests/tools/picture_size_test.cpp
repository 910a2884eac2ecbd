// The picture at other sizes than 1920 × 1080, as the programs make it with
// --size: stills of any aspect, the frames the encoder gets, a 2160p capture
// and its web movie.
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture_watch.h"
#include "png_reader.h"
#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string STILL_TIME = "58390";   // the broad ring and the lit terrain: fine detail everywhere

// PSNR in dB of two pictures of the same size.
double psnr(const std::string& a, const std::string& b)
{
    EXPECT_EQ(a.size(), b.size());
    double squares = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double((unsigned char)a[i]) - double((unsigned char)b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A still at each size is a picture of that size; the larger one shows the
// same picture as 1080p with more detail: scaled down to 1920 × 1080 it is
// close to the 1080p still.
TEST(PictureSize, StillsOfEverySizeShowTheSamePicture)
{
    TempDir dir;
    struct Case {
        std::string size;
        int width, height;
    };
    const Case cases[] = {{"", 1920, 1080}, {"3840x2160", 3840, 2160}, {"1280x720", 1280, 720},
                          {"1281x721", 1281, 721}, {"720x1280", 720, 1280}};
    for (const Case& c : cases) {
        const std::string out = makeFolder(dir.file("size" + c.size), 0755);
        std::vector<std::string> args = {"--out", out, STILL_TIME};
        if (!c.size.empty()) args.insert(args.begin(), {"--size", c.size});
        runOrFail(builtProgram("mirasynth-still"), args);
        const PngPicture picture = readPng(out + "/frame_" + STILL_TIME + ".png");
        ASSERT_EQ("", picture.error) << c.size;
        EXPECT_EQ(c.width, picture.width) << c.size;
        EXPECT_EQ(c.height, picture.height) << c.size;
    }
    const ProgramRun scaled = runOrFail(
        "/usr/bin/ffmpeg", {"-v", "error", "-i", dir.file("size3840x2160/frame_" + STILL_TIME + ".png"), "-vf",
                            "scale=1920:1080:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const ProgramRun full = runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", dir.file("size/frame_" + STILL_TIME +
                                                                                        ".png"),
                                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_GT(psnr(scaled.out, full.out), 30.0);
}

// The frames reach the encoder as width × height × 3 bytes, rows without a
// gap even where the width is odd, and the encoder is told the size.
TEST(PictureSize, TheEncoderGetsFramesOfTheSizeAndIsToldIt)
{
    TempDir dir;
    const std::string bin =
        writeFakeProgram(dir.file("fake"), "ffmpeg",
                         "echo \"$@\" > \"$ARGS_FILE\"; tee \"$STREAM_FILE\" | /usr/bin/ffmpeg \"$@\"");
    for (const std::string size : {"1281x721", "720x1280"}) {
        ProgramOptions options;
        options.env = {"PATH=" + bin + ":/usr/bin:/bin", "STREAM_FILE=" + dir.file("stream"),
                       "ARGS_FILE=" + dir.file("args"), "MIRASYNTH_RENDER_WORKERS=2"};
        const ProgramRun run = runProgram(builtProgram("capture_bench"), {"--size", size, "3717", "4"}, options);
        ASSERT_EQ(0, run.exitStatus) << run.err;
        const long width = std::stol(size), height = std::stol(size.substr(size.find('x') + 1));
        EXPECT_EQ(4 * width * height * 3, fileSize(dir.file("stream"))) << size;
        EXPECT_NE(std::string::npos, readWholeFile(dir.file("args")).find(" -s " + size + " ")) << size;
        EXPECT_NE(std::string::npos, readWholeFile(dir.file("args")).find(" capture_" + size + ".mp4")) << size;
    }
}

// A 2160p capture, interrupted after a few frames, keeps a video of 3840 ×
// 2160 frames under the name that says so; its movie for the web is H.264
// High 4:2:0 at level 5.2, which holds 2160p at 60 frames per second.
TEST(PictureSize, A2160pCaptureAndItsWebMovie)
{
    Capture capture;
    capture.options.signalWhenOutputHas = frameLine(1);
    capture.options.signalToSend = SIGINT;
    const ProgramRun run = runProgram(capture.bin + "/mirasynth-capture", {"--size", "3840x2160"}, capture.options);
    EXPECT_EQ(SIGINT, run.endedBySignal) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted; capture_3840x2160.mp4 holds the "))
        << run.err;
    const std::string video = capture.out + "/capture_3840x2160.mp4";
    auto frames = probeVideo(video);
    EXPECT_EQ("3840", frames["width"]);
    EXPECT_EQ("2160", frames["height"]);
    EXPECT_LE(2, std::stoi(frames["nb_read_frames"]));
    EXPECT_TRUE(hiddenEntries(capture.out).empty());

    runOrFail(builtProgram("mirasynth-mux"), {"--web", "--size", "3840x2160", capture.out});
    auto web = probeStream(capture.out + "/mirasynth_3840x2160_web.mp4", "v:0");
    EXPECT_EQ("High", web["profile"]);
    EXPECT_EQ("yuv420p", web["pix_fmt"]);
    EXPECT_EQ("52", web["level"]);
    EXPECT_EQ("3840", web["width"]);
    EXPECT_EQ("bt709", web["color_space"]);
}

}  // namespace
