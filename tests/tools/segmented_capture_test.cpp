// A capture in segments as users run it: segments of second-act frames
// joined into one video, what the join refuses, an interrupted segment. The
// farm scripts that spread it have their tests in farm_scripts_test.cpp.
#include <csignal>
#include <filesystem>
#include <fstream>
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

const std::string VIDEO = "capture_1920x1080.mp4";

std::string segmentName(int first, int last)
{
    return segmentFile("1920x1080", first, last);
}

// The presentation times of a video's frames, in seconds, in order.
std::vector<double> frameTimes(const std::string& file)
{
    const ProgramRun run = runOrFail("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                          "frame=pts_time", "-of", "csv=p=0", file});
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// Segments of second-act frames made once for the suite: 3720-3729 and
// 3730-3739, and 3725-3734 that overlaps both.
class Segments : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new TempDir;
        ProgramOptions options;
        options.env = {"MIRASYNTH_RENDER_WORKERS=1"};
        for (auto [first, last] : {std::pair{3720, 3729}, std::pair{3730, 3739}, std::pair{3725, 3734}})
            runOrFail(builtProgram("mirasynth-segment"),
                      {std::to_string(first), std::to_string(last), shared->path}, options);
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    // A folder holding copies of the segments named, with their records,
    // and the folder's renderer.
    static std::string folderWith(const TempDir& dir, const std::vector<std::string>& names)
    {
        const std::string folder = makeFolder(dir.file("segments"), 0755);
        std::filesystem::copy_file(shared->file("renderer_1920x1080.txt"), folder + "/renderer_1920x1080.txt");
        for (const std::string& name : names)
            for (const std::string& file : {name, name + ".record"})
                std::filesystem::copy_file(shared->file(file), folder + "/" + file);
        return folder;
    }

    static inline TempDir* shared = nullptr;
};

// Joined by stream copy, the segments make one video of every frame with
// timestamps that go on at 60 frames per second across the cut, its frames
// those of the segments one after the other.
TEST_F(Segments, JoinIntoOneVideoWithContinuousTimestamps)
{
    TempDir dir;
    const std::string folder = folderWith(dir, {segmentName(3720, 3729), segmentName(3730, 3739)});
    const ProgramRun run = runOrFail(builtProgram("mirasynth-join"), {"--frames", "3720-3739", folder});
    EXPECT_NE(std::string::npos, run.out.find("frames 3720 to 3739 from 2 segments")) << run.out;
    const std::string video = folder + "/" + VIDEO;
    EXPECT_EQ("20", probeVideo(video)["nb_read_frames"]);
    const std::vector<double> times = frameTimes(video);
    ASSERT_EQ(20u, times.size());
    for (size_t k = 1; k < times.size(); ++k) EXPECT_NEAR(1.0 / 60, times[k] - times[k - 1], 1e-6) << k;
    std::vector<std::string> expected = decodedFrames(folder + "/" + segmentName(3720, 3729));
    for (const std::string& frame : decodedFrames(folder + "/" + segmentName(3730, 3739))) expected.push_back(frame);
    EXPECT_EQ(expected, decodedFrames(video));
    EXPECT_TRUE(hiddenEntries(folder).empty());
}

// A segment complete in place is kept as it is: a second run renders nothing.
TEST_F(Segments, ACompleteSegmentIsKept)
{
    const std::string name = segmentName(3720, 3729);
    const std::string before = readWholeFile(shared->file(name));
    const ProgramRun run = runOrFail(builtProgram("mirasynth-segment"), {"3720", "3729", shared->path});
    EXPECT_EQ(shared->path + "/" + name + " is complete already: kept\n", run.out);
    EXPECT_EQ(before, readWholeFile(shared->file(name)));
}

// What the join refuses: one line naming the frames or the file, status 1,
// nothing written.
TEST_F(Segments, TheJoinRefusesGapsOverlapsAndWhatIsNoWholeSegment)
{
    struct Case {
        std::string what;
        std::vector<std::string> segments;   // copied from the suite's
        std::string extraName;               // another file put among them
        std::string extraFrom;               // copied from this segment, or "64x64" for a small video, "text"
        std::string frames;
        std::string line;                    // after "mirasynth: ", {} standing for the folder
    };
    const Case cases[] = {
        {"gap", {segmentName(3720, 3729), segmentName(3730, 3739)}, "", "", "3720-3749",
         "cannot join: frames 3740 to 3749 are in no segment"},
        {"overlap", {segmentName(3720, 3729), segmentName(3730, 3739), segmentName(3725, 3734)}, "", "", "3720-3739",
         "cannot join: frames 3725 to 3729 are in both " + segmentName(3720, 3729) + " and " +
             segmentName(3725, 3734)},
        {"cut short", {segmentName(3720, 3729)}, segmentName(3730, 3741), segmentName(3730, 3739), "3720-3741",
         "cannot join: {}/" + segmentName(3730, 3741) + " is foreign: it holds 10 of its 12 frames"},
        {"unfinished", {segmentName(3720, 3729)}, segmentName(3730, 3739), "text", "3720-3739",
         "cannot join: {}/" + segmentName(3730, 3739) + " is foreign: it is no finished MP4 video"},
        {"another size", {segmentName(3720, 3729)}, segmentName(3730, 3739), "64x64", "3720-3739",
         "cannot join: {}/" + segmentName(3730, 3739) + " is foreign: its pictures are 64x64"},
        {"foreign name", {segmentName(3720, 3729), segmentName(3730, 3739)}, "segment_1920x1080_last.mp4", "text",
         "3720-3739", "{}/segment_1920x1080_last.mp4 is no segment: its name is not "
                      "segment_1920x1080_FIRST_LAST.mp4"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string folder = folderWith(dir, c.segments);
        if (c.extraFrom == "text") {
            std::ofstream(folder + "/" + c.extraName) << "not a video";
        } else if (c.extraFrom == "64x64") {
            runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64:r=60", "-frames:v",
                                          "10", "-c:v", "libx264", "-f", "mp4", folder + "/" + c.extraName});
        } else if (!c.extraFrom.empty()) {
            std::filesystem::copy_file(shared->file(c.extraFrom), folder + "/" + c.extraName);
        }
        const ProgramRun run = runProgram(builtProgram("mirasynth-join"), {"--frames", c.frames, folder});
        EXPECT_EQ(1, run.exitStatus) << c.what << ": " << run.err;
        std::string line = c.line;
        if (line.find("{}") != std::string::npos) line.replace(line.find("{}"), 2, folder);
        EXPECT_EQ("mirasynth: " + line + "\n", run.err) << c.what;
        EXPECT_FALSE(fileExists(folder + "/" + VIDEO)) << c.what;
        EXPECT_TRUE(hiddenEntries(folder).empty()) << c.what;
    }
}

// An interrupted segment keeps no segment: half a segment cannot be joined.
// The folder's renderer, fixed before its first frame, stays.
TEST_F(Segments, AnInterruptedSegmentKeepsNothing)
{
    TempDir dir;
    ProgramOptions options;
    options.signalAfterMs = 2500;
    options.signalToSend = SIGTERM;
    const ProgramRun run = runProgram(builtProgram("mirasynth-segment"), {"3720", "5000", dir.path}, options);
    EXPECT_EQ(SIGTERM, run.endedBySignal) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted; " + segmentName(3720, 5000) +
                                              " is not kept ("))
        << run.err;
    EXPECT_EQ(std::vector<std::string>{"renderer_1920x1080.txt"}, entriesOf(dir.path));
}

}  // namespace
