// The programs fit the machine they run on: the encoder's threads, named,
// give the same bytes on any machine; in a machine with less memory (a
// memory cgroup made by the test) a run that fits goes through with no kill
// for memory, one that cannot fit is refused before its first frame, a
// child the out-of-memory killer ends is named so, and the farm takes the
// segments at a time that fit.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "memory_cgroup.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

// The cores this test may run on, as the programs count them.
int coresHere()
{
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

std::string recordField(const std::string& record, const std::string& name)
{
    const size_t at = record.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 3;
    return record.substr(start, record.find('\n', start) - start);
}

// mirasynth-segment in `dir` with `args` before its frames, in `cgroup`
// when one is given.
ProgramRun segment(const std::string& dir, const std::vector<std::string>& args, const MemoryCgroup* cgroup = nullptr,
                   const std::vector<std::string>& env = {})
{
    std::vector<std::string> all = args;
    all.push_back(dir);
    ProgramOptions options;
    options.env = env;
    if (!cgroup) return runProgram(builtProgram("mirasynth-segment"), all, options);
    const std::vector<std::string> command = cgroup->command(builtProgram("mirasynth-segment"), all);
    return runProgram(command[0], {command.begin() + 1, command.end()}, options);
}

// x264's bytes follow its threads: a segment encoded with three threads on
// this machine's many cores is the one two cores make, where x264 chooses
// three itself; the plan of all the cores (six threads at 320x180, capped by
// the picture's height) makes other bytes. Each record names its threads.
TEST(MachineFit, TheSameEncoderThreadsGiveTheSameBytesOnAnyCores)
{
    if (coresHere() < 4) GTEST_SKIP() << "needs more than two cores to tell them apart";
    const std::vector<std::string> frames = {"--size", "320x180", "--frames", "3720-3749"};
    TempDir named, twoCores, allCores;
    std::vector<std::string> three = frames;
    three.insert(three.end(), {"--encoder-threads", "3"});
    ASSERT_EQ(0, segment(named.path, three).exitStatus);
    std::vector<std::string> onTwo = {"-c", "0,1", builtProgram("mirasynth-segment")};
    onTwo.insert(onTwo.end(), frames.begin(), frames.end());
    onTwo.push_back(twoCores.path);
    const ProgramRun two = runProgram("/usr/bin/taskset", onTwo);
    ASSERT_EQ(0, two.exitStatus) << two.err;
    const ProgramRun all = segment(allCores.path, frames);
    ASSERT_EQ(0, all.exitStatus) << all.err;

    const std::string name = "/segment_320x180_3720_3749.mp4";
    const std::string namedRecord = readWholeFile(named.path + name + ".record");
    const std::string twoRecord = readWholeFile(twoCores.path + name + ".record");
    const std::string allRecord = readWholeFile(allCores.path + name + ".record");
    EXPECT_EQ("3", recordField(namedRecord, "encoder threads"));
    EXPECT_EQ("3", recordField(twoRecord, "encoder threads"));
    EXPECT_EQ("6", recordField(allRecord, "encoder threads"));
    EXPECT_EQ(readWholeFile(named.path + name), readWholeFile(twoCores.path + name));
    EXPECT_NE(readWholeFile(named.path + name), readWholeFile(allCores.path + name));
    // The threads decide no more than the bytes: the judged arguments and
    // the first frame are the same.
    EXPECT_EQ(recordField(namedRecord, "encoder arguments"), recordField(allRecord, "encoder arguments"));
    EXPECT_EQ(recordField(namedRecord, "first frame"), recordField(allRecord, "first frame"));
}

// In 3 GiB not even one render process and an encoder of one thread fit at
// 7680x4320: the capture and a segment are refused in one line before
// anything is rendered, saying what they need and what they may use, from
// where, and leave nothing in their folders.
TEST(MachineFit, ARunThatCannotFitIsRefusedBeforeItsFirstFrame)
{
    MemoryCgroup cgroup(3 * GiB);
    if (cgroup.path.empty() || !cgroup.whyNot.empty()) GTEST_SKIP() << cgroup.whyNot;
    TempDir dir;
    const ProgramRun run = segment(dir.path, {"--size", "7680x4320", "--frames", "3720-3839"}, &cgroup);
    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ(0u, run.err.find("mirasynth: a run at 7680x4320 needs about ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(" GiB it may use (cgroup memory.")) << run.err;
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    EXPECT_TRUE(entriesOf(dir.path).empty());

    TempDir capture;
    const std::vector<std::string> command =
        cgroup.command(builtProgram("mirasynth-capture"), {"--size", "7680x4320", capture.path});
    const ProgramRun refused = runProgram(command[0], {command.begin() + 1, command.end()});
    EXPECT_EQ(1, refused.exitStatus) << refused.err;
    EXPECT_EQ(0u, refused.err.find("mirasynth: a run at 7680x4320 needs about ")) << refused.err;
    EXPECT_EQ("", refused.out);
    EXPECT_TRUE(entriesOf(capture.path).empty());
}

// A child the out-of-memory killer ends is named so, with what the run may
// use: the encoder given more threads by hand than fit, and a render worker
// where the workers set by hand do not fit (beside a stand-in for ffmpeg
// that holds nothing), which is not started again. (Render workers share
// their libraries' pages, which the cgroup counts once: they hold less
// together than the sum of their peaks.)
TEST(MachineFit, AKillForMemoryIsSaidAsOne)
{
    {
        MemoryCgroup cgroup(GiB * 16 / 10);
        if (cgroup.path.empty() || !cgroup.whyNot.empty()) GTEST_SKIP() << cgroup.whyNot;
        TempDir dir;
        const ProgramRun run =
            segment(dir.path, {"--frames", "3720-3839", "--encoder-threads", "22"}, &cgroup,
                    {"MIRASYNTH_RENDER_WORKERS=1"});
        EXPECT_EQ(1, run.exitStatus) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("mirasynth: the encoder was killed for memory after ")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(" by the kernel's out-of-memory killer (this run may use "))
            << run.err;
        EXPECT_GE(cgroup.oomKills(), 1);
        EXPECT_FALSE(fileExists(dir.path + "/segment_1920x1080_3720_3839.mp4"));
    }
    {
        // 48 workers at 1080p hold more than 1.6 GiB, in which the least
        // plan at that size fits.
        MemoryCgroup cgroup(GiB * 16 / 10);
        TempDir dir;
        // The encoder takes the frames and holds none; ffmpeg still answers
        // what it is.
        const std::string bin = writeFakeProgram(dir.file("bin"), "ffmpeg",
                                                 "case \" $* \" in *\" -i - \"*) exec cat >/dev/null;; esac; "
                                                 "exec /usr/bin/ffmpeg \"$@\"");
        std::filesystem::create_directory(dir.file("out"));
        const ProgramRun run = segment(dir.file("out"), {"--frames", "3720-3839"}, &cgroup,
                                       {"MIRASYNTH_RENDER_WORKERS=48", "PATH=" + bin + ":/usr/bin:/bin"});
        EXPECT_EQ(1, run.exitStatus) << run.err;
        EXPECT_NE(std::string::npos,
                  run.err.find(" was killed for memory by the kernel's out-of-memory killer (this run may use "))
            << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("started again")) << run.err;
        EXPECT_GE(cgroup.oomKills(), 1);
    }
}

// An 8K segment of 120 frames fits in 16 GiB with the plan of fewer cores,
// and goes through with no kill for memory.
TEST(MachineFit, An8kSegmentFitsIn16GiB)
{
    MemoryCgroup cgroup(16 * GiB);
    if (cgroup.path.empty() || !cgroup.whyNot.empty()) GTEST_SKIP() << cgroup.whyNot;
    TempDir dir;
    const ProgramRun run = segment(dir.path, {"--size", "7680x4320", "--frames", "3720-3839"}, &cgroup);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(0, cgroup.oomKills());
    // On many cores the plan is that of fewer (on two, the cores' own fits).
    if (coresHere() >= 4) {
        EXPECT_NE(std::string::npos, run.out.find(" for every core would need ")) << run.out;
    }
    EXPECT_LT(cgroup.peak(), 16 * GiB);
    const std::string record = readWholeFile(dir.path + "/segment_7680x4320_3720_3839.mp4.record");
    EXPECT_NE("", recordField(record, "encoder threads")) << record;
}

// A host's check plans its segments as they would render there: with the
// encoder's threads asked for by hand where they are, else as the plan
// chooses them for a segment's share.
TEST(MachineFit, TheCheckPlansSegmentsWithTheThreadsAskedFor)
{
    TempDir dir;
    const ProgramRun asked = segment(dir.path, {"--check", "--size", "320x180", "--encoder-threads", "5"});
    EXPECT_EQ(0, asked.exitStatus) << asked.err;
    EXPECT_EQ("5", recordField("\n" + asked.out, "segment threads")) << asked.out;
    const ProgramRun planned = segment(dir.path, {"--check", "--size", "320x180"});
    EXPECT_EQ(0, planned.exitStatus) << planned.err;
    EXPECT_EQ("1", recordField("\n" + planned.out, "segment threads")) << planned.out;
}

// The farm without --jobs in 10 GiB takes the segments at a time that fit
// there (fewer than the cores), each with its share, and joins with no kill
// for memory.
TEST(MachineFit, TheFarmTakesTheSlotsThatFit)
{
    MemoryCgroup cgroup(10 * GiB);
    if (cgroup.path.empty() || !cgroup.whyNot.empty()) GTEST_SKIP() << cgroup.whyNot;
    TempDir dir;
    const std::vector<std::string> command =
        cgroup.command(std::string(MIRASYNTH_SOURCE_DIR) + "/scripts/farm-parallel",
                       {"--segments", "15", "--frames", "3000-3089", "--video-only", dir.path});
    const ProgramRun run = runProgram(command[0], {command.begin() + 1, command.end()});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_EQ(0, cgroup.oomKills());
    EXPECT_TRUE(fileExists(dir.path + "/capture_1920x1080.mp4"));
    const std::string plans = readWholeFile(dir.path + "/farm_hosts_1920x1080.txt");
    const int slots = std::atoi(plans.substr(plans.find('\n') + 1).c_str());
    EXPECT_GT(slots, 0) << plans;
    if (coresHere() >= 8) {
        EXPECT_LT(slots, coresHere()) << plans;
    }
}

}  // namespace
