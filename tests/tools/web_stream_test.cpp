// The web stream made while the frames are rendered, as users run it:
// segments with --web next to the same segments without it, the web
// segments joined by stream copy, a rerun that keeps both files or makes
// both again. The web movie made from the joined web video is in
// mux_test.cpp, encoders that fail in segment_faults_test.cpp and
// capture_run_test.cpp, the farm's --web in farm_scripts_test.cpp.
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "capture_watch.h"
#include "probe_video.h"
#include "run_program.h"
#include "segment_file.h"
#include "temp_dir.h"

namespace {

const std::string SIZE = "320x180";

std::string segmentName(int first, int last, bool web)
{
    return segmentFile(SIZE, first, last, web);
}

// Two segments of second-act frames at 320x180, made once for the suite
// with --web into web/ and without it into plain/: 3720-3729 by two render
// workers (their frames go into both encoders from the workers' pipes),
// 3730-3739 by the segment's own process (it writes each frame twice).
class WebSegments : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new TempDir;
        for (const std::string folder : {"web", "plain"}) {
            makeFolder(shared->file(folder), 0755);
            for (auto [first, workers] : {std::pair{3720, "2"}, std::pair{3730, "1"}}) {
                ProgramOptions options;
                options.env = {std::string("MIRASYNTH_RENDER_WORKERS=") + workers};
                std::vector<std::string> args = {"--size", SIZE, "--frames",
                                                 std::to_string(first) + "-" + std::to_string(first + 9), "--out",
                                                 shared->file(folder)};
                if (folder == "web") args.insert(args.begin(), "--web");
                runOrFail(builtProgram("mirasynth-segment"), args, options);
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    // A copy of web/ in `dir`.
    static std::string webFolderIn(const TempDir& dir)
    {
        const std::string folder = dir.file("segments");
        std::filesystem::copy(shared->file("web"), folder);
        return folder;
    }

    static inline TempDir* shared = nullptr;
};

// The capture's segments are the same bytes with and without the web stream.
TEST_F(WebSegments, TheCapturesSegmentsAreTheSameWithAndWithoutTheWebStream)
{
    for (int first : {3720, 3730}) {
        const std::string name = segmentName(first, first + 9, false);
        EXPECT_TRUE(readWholeFile(shared->file("web/" + name)) == readWholeFile(shared->file("plain/" + name)))
            << name << " differs";
        EXPECT_FALSE(fileExists(shared->file("plain/" + segmentName(first, first + 9, true))));
    }
}

// A web segment is H.264 High 4:2:0, tagged BT.709 as mirasynth-mux --web
// tags the web movie. Both sets join in the one folder, each apart from the
// other, the web one by stream copy into a video of every frame that
// decodes with every error of the decoder fatal.
TEST_F(WebSegments, AreHigh420Bt709AndJoinByStreamCopyIntoAVideoThatDecodes)
{
    const std::string segment = shared->file("web/" + segmentName(3720, 3729, true));
    EXPECT_EQ("", webPictureAmiss(segment));
    EXPECT_EQ("320", probeStream(segment, "v:0")["width"]);

    TempDir dir;
    const std::string folder = webFolderIn(dir);
    const std::vector<std::string> range = {"--size", SIZE, "--frames", "3720-3739"};
    std::vector<std::string> args = range;
    args.insert(args.end(), {"--web", folder});
    const ProgramRun web = runOrFail(builtProgram("mirasynth-join"), args);
    EXPECT_EQ(folder + "/capture_320x180_web.mp4: frames 3720 to 3739 from 2 segments\n", web.out);
    args = range;
    args.push_back(folder);
    const ProgramRun capture = runOrFail(builtProgram("mirasynth-join"), args);
    EXPECT_EQ(folder + "/capture_320x180.mp4: frames 3720 to 3739 from 2 segments\n", capture.out);

    const std::string joined = folder + "/capture_320x180_web.mp4";
    const ProgramRun decoded = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-xerror", "-err_detect", "explode",
                                                              "-i", joined, "-map", "0:v", "-f", "null", "-"});
    EXPECT_EQ(0, decoded.exitStatus) << decoded.err;
    EXPECT_EQ("", decoded.err);
    EXPECT_EQ("20", probeVideo(joined)["nb_read_frames"]);
    std::vector<std::string> expected = decodedFrames(folder + "/" + segmentName(3720, 3729, true));
    for (const std::string& frame : decodedFrames(folder + "/" + segmentName(3730, 3739, true)))
        expected.push_back(frame);
    EXPECT_EQ(expected, decodedFrames(joined));
    EXPECT_TRUE(hiddenEntries(folder).empty());
}

// Run again, the segment keeps both files by their records. With the web
// segment gone it makes both again, from the same frames: the same bytes.
TEST_F(WebSegments, ARerunKeepsBothOrMakesBothAgain)
{
    TempDir dir;
    const std::string folder = webFolderIn(dir);
    const std::string segment = folder + "/" + segmentName(3720, 3729, false);
    const std::string web = folder + "/" + segmentName(3720, 3729, true);
    const std::vector<std::string> args = {"--web", "--size", SIZE, "--frames", "3720-3729", "--out", folder};
    ProgramRun run = runOrFail(builtProgram("mirasynth-segment"), args);
    EXPECT_EQ(segment + " is complete already: kept\n" + web + " is complete already: kept\n", run.out);

    const std::string before = readWholeFile(segment), webBefore = readWholeFile(web);
    std::filesystem::remove(web);
    run = runOrFail(builtProgram("mirasynth-segment"), args);
    EXPECT_EQ("mirasynth: " + segment + " is complete already, but is rendered again with " +
                  segmentName(3720, 3729, true) + "\n",
              run.err);
    EXPECT_NE(std::string::npos, run.out.find(segment + ": done, 10 frames in ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(web + ": done, 10 frames in ")) << run.out;
    EXPECT_TRUE(before == readWholeFile(segment)) << "the segment differs";
    EXPECT_TRUE(webBefore == readWholeFile(web)) << "the web segment differs";
    EXPECT_TRUE(fileExists(web + ".record"));
}

}  // namespace
