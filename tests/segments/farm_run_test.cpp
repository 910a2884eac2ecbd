// A farm's run: the plan written once, the ranges of both streams to
// render, the segment's command, and the end and a Slurm task's segment run
// with stand-ins of the programs that record how they were run.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "farm_run.h"
#include "env_setting.h"
#include "temp_dir.h"

namespace {

FarmRun runIn(const std::string& dir)
{
    FarmRun run;
    run.name = "farm-parallel";
    run.size = {320, 180};
    run.frames = {3720, 3749};
    run.segments = 3;
    run.dir = dir;
    return run;
}

// The plan is written once; the same command goes on by it (a file with
// line ends after it too), another is refused in one line, and a count
// above the frames is wrong arguments.
TEST(FarmRun, ThePlanIsWrittenOnceAndAnotherIsRefused)
{
    TempDir dir;
    FarmRun run = runIn(dir.path);
    ASSERT_FALSE(writeFarmPlan(run));
    EXPECT_EQ("3720 3729\n3730 3739\n3740 3749\n", readWholeFile(dir.file("plan_320x180.txt")));
    EXPECT_FALSE(writeFarmPlan(run));
    std::ofstream(dir.file("plan_320x180.txt"), std::ios::app) << "\n\n";
    EXPECT_FALSE(writeFarmPlan(run));
    run.segments = 2;
    const FarmProblem other = writeFarmPlan(run);
    EXPECT_EQ(dir.file("plan_320x180.txt") + " is the plan of another command (other --segments or --frames): give "
                                             "the same, or remove it and the segments to start over",
              other.what);
    EXPECT_FALSE(other.asProgram);
    EXPECT_EQ(EXIT_FAILED, other.status);
    run.segments = 31;
    EXPECT_EQ(EXIT_WRONG_ARGUMENTS, writeFarmPlan(run).status);
    EXPECT_EQ("farm-parallel: " + dir.path + ": no such thing\n", farmLine(run, dir.path + ": no such thing"));
}

FolderStatus statusOf(const std::vector<std::pair<FrameRange, SegmentState>>& segments)
{
    FolderStatus status;
    for (const auto& [frames, state] : segments) {
        JudgedSegment segment;
        segment.frames = frames;
        segment.state = state;
        status.segments.push_back(segment);
    }
    return status;
}

// The ranges to render: those of either stream that are to be rendered (not
// done, not rendering now), in order, each once.
TEST(FarmRun, TheRangesToRenderAreBothStreamsUnion)
{
    const FolderStatus capture = statusOf({{{0, 9}, SegmentState::DONE},
                                           {{10, 19}, SegmentState::MISSING},
                                           {{20, 29}, SegmentState::DONE},
                                           {{30, 39}, SegmentState::RENDERING},
                                           {{40, 49}, SegmentState::SEAM}});
    const FolderStatus web = statusOf({{{0, 9}, SegmentState::STALE},
                                       {{10, 19}, SegmentState::DAMAGED},
                                       {{20, 29}, SegmentState::DONE},
                                       {{30, 39}, SegmentState::LEFT},
                                       {{40, 49}, SegmentState::FOREIGN}});
    auto firsts = [](const std::vector<FrameRange>& ranges) {
        std::vector<int> first;
        for (const FrameRange& range : ranges) first.push_back(range.first);
        return first;
    };
    EXPECT_EQ((std::vector<int>{10, 40}), firsts(rangesToRender({capture})));
    EXPECT_EQ((std::vector<int>{0, 10, 30, 40}), firsts(rangesToRender({capture, web})));
    EXPECT_EQ((std::vector<int>{0, 10, 30, 40}), firsts(rangesToRender({web, capture})));

    FarmRun run = runIn("/farm");
    FarmTodo todo;
    todo.planned = 24;
    EXPECT_EQ("farm-parallel: the 24 segments of 320x180 in /farm are done\n", todoLine(run, todo));
    todo.ranges = rangesToRender({capture});
    EXPECT_EQ("farm-parallel: 2 of 24 segments of 320x180 to render into /farm\n", todoLine(run, todo));
}

// The segment's one command, as parallel and a Slurm task run it.
TEST(FarmRun, TheSegmentsCommandIsWrittenOnce)
{
    EnvSetting unset("LP_NUM_THREADS", nullptr);  // the command's own setting, not one passed on
    FarmRun run = runIn("/farm/a b");
    run.web = true;
    run.hostsBin = "/opt/bin";
    EXPECT_EQ((std::vector<std::string>{"env", "LP_NUM_THREADS=0", "/opt/bin/mirasynth-segment", "--web", "--farm-hosts",
                                        "/farm/a b/farm_hosts_320x180.txt", "--size", "320x180", "--frames", "{1}-{2}",
                                        "--out", "/farm/a b"}),
              segmentCommand(run, "{1}-{2}", "", "/farm/a b/farm_hosts_320x180.txt"));
    run.web = false;
    run.hostsBin = "";
    EXPECT_EQ((std::vector<std::string>{"env", "LP_NUM_THREADS=0", "MIRASYNTH_HOST=node3", "mirasynth-segment", "--size", "320x180",
                                        "--frames", "3720-3729", "--out", "/farm/a b"}),
              segmentCommand(run, "3720-3729", "node3", ""));
}

// Stand-ins of the programs in a folder of their own: each adds the line
// "NAME ARGS" to `log` and exits with the status its environment variable
// NAME_STATUS gives (mirasynth-join's JOIN_STATUS), 0 by default.
struct StandIns {
    TempDir bin;
    std::string log = bin.file("log");

    StandIns()
    {
        for (const std::string name : {"mirasynth-join", "mirasynth-music", "mirasynth-speech", "mirasynth-mux",
                                       "mirasynth-segment"}) {
            std::string status = name.substr(name.find('-') + 1);
            for (char& c : status) c = char(std::toupper(c));
            writeFakeProgram(bin.path, name, "echo \"" + name + " $*\" >> '" + log + "'; exit ${" + status +
                                                 "_STATUS:-0}");
        }
    }
    std::string said() const { return fileExists(log) ? readWholeFile(log) : ""; }
};

// The end: both joins, the sound file that is missing (in the folder), the
// movie and the web movie; a join that fails stops it, saying how to go on.
TEST(FarmRun, TheEndJoinsAndMakesWhatIsMissing)
{
    StandIns programs;
    TempDir dir;
    std::ofstream(dir.file("mirasynth.wav")) << "kept";
    FarmRun run = runIn(dir.path);
    run.web = true;
    run.programs = programs.bin.path;
    const FarmEnd end = finishFarm(run);
    EXPECT_EQ(EXIT_DONE, end.status);
    EXPECT_FALSE(end.problem);
    const std::string frames = " --size 320x180 --frames 3720-3749";
    EXPECT_EQ("mirasynth-join" + frames + " " + dir.path + "\nmirasynth-join" + frames + " --web " + dir.path +
                  "\nmirasynth-speech \nmirasynth-mux --size 320x180 " + dir.path + "\nmirasynth-mux --web --size 320x180 " +
                  dir.path + "\n",
              programs.said());

    setenv("JOIN_STATUS", "1", 1);
    run.again = "cd /x && farm-parallel y";
    const FarmEnd failed = finishFarm(run);
    unsetenv("JOIN_STATUS");
    EXPECT_EQ(EXIT_FAILED, failed.problem.status);
    EXPECT_EQ("the join failed (said above); run the same command again: it renders what is missing, stale or "
              "damaged, and joins: cd /x && farm-parallel y",
              failed.problem.what);

    setenv("MUX_STATUS", "4", 1);
    run.again = "";
    run.web = false;
    const FarmEnd mux = finishFarm(run);
    unsetenv("MUX_STATUS");
    EXPECT_EQ(4, mux.status);   // said by the movie tool itself
    EXPECT_FALSE(mux.problem);
}

// A Slurm task's segment: on the node, under its name; a node that makes
// otherwise (status 3) and any other failure say how to go on.
TEST(FarmRun, ATasksSegmentSaysHowToGoOn)
{
    StandIns programs;
    FarmRun run = runIn("/farm");
    run.name = "slurm-capture";
    run.hostsBin = programs.bin.path;
    run.again = "cd /x && slurm-capture y";
    EXPECT_EQ(EXIT_DONE, renderTaskSegment(run, {3720, 3729}, "node3").status);
    EXPECT_EQ("mirasynth-segment --size 320x180 --frames 3720-3729 --out /farm\n", programs.said());
    const struct {
        const char* status;
        std::string words;
    } cases[] = {
        {"3", "node node3 makes otherwise than the folder's renderer (said above): it rendered nothing, so Slurm "
              "cancels the join job; run the same command again: it leaves node node3 out (--exclude): cd /x && "
              "slurm-capture y"},
        {"1", "the segment of frames 3720 to 3729 failed on node node3 (status 1), so Slurm cancels the join job; run "
              "the same command again to render what is missing and join: cd /x && slurm-capture y"},
    };
    for (const auto& c : cases) {
        setenv("SEGMENT_STATUS", c.status, 1);
        const FarmEnd end = renderTaskSegment(run, {3720, 3729}, "node3");
        unsetenv("SEGMENT_STATUS");
        EXPECT_EQ(EXIT_FAILED, end.problem.status);
        EXPECT_EQ(c.words, end.problem.what);
    }
}

}  // namespace
