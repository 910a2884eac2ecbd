// The farm's Slurm side: what squeue and sinfo say, in the farm's words;
// the last submission's file, the task file read back, what a task asks
// for, and the submission recorded.
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "farm_slurm.h"
#include "temp_dir.h"

namespace {

FarmRun slurmRun(const std::string& dir)
{
    FarmRun run;
    run.name = "slurm-capture";
    run.size = {320, 180};
    run.frames = {3720, 3759};
    run.dir = dir;
    return run;
}

// squeue's answers about the last submission's jobs, and what the farm
// makes of them: over (nothing, or jobs it has forgotten), in use, or no
// answer.
TEST(FarmSlurm, SqueuesAnswersAreTheFarmsWords)
{
    const FarmRun run = slurmRun("/farm");
    const std::vector<std::string> ids = {"41", "42"};
    const std::vector<std::pair<CommandOutput, std::string>> cases = {
        {{true, 0, ""}, ""},
        {{true, 0, "\n"}, ""},
        {{true, 1, "slurm_load_jobs error: Invalid job id specified\n"}, ""},
        {{true, 0, "41_1\n42\n"}, "/farm is in use by the Slurm jobs 41,42, queued or running (squeue -j 41,42); run "
                                  "this once they are over, or scancel them"},
        {{true, 1, "squeue: error: cannot reach slurmctld\nConnection refused\n"},
         "cannot ask squeue about the Slurm jobs 41,42 of /farm: squeue: error: cannot reach slurmctld Connection "
         "refused"},
        {{false, -1, ""}, "/farm holds the Slurm jobs 41,42 (slurm_jobs.txt) and squeue is missing to tell whether "
                          "they are over"},
    };
    for (const auto& [squeue, words] : cases) EXPECT_EQ(words, slurmJobsInUse(run, ids, squeue).what) << squeue.text;
}

// The tasks Slurm ended for memory, the noted nodes of the cluster, and the
// last submission's file read as the scripts wrote it.
TEST(FarmSlurm, TasksEndedForMemoryNodesAndTheLastSubmission)
{
    EXPECT_EQ((std::vector<std::string>{"41_2", "41_5"}),
              outOfMemoryTasks("41_1 COMPLETED\n41_2 OUT_OF_MEMORY\n41_3 FAILED\n41_5 OUT_OF_MEMORY\n42 CANCELLED\n"));
    EXPECT_TRUE(outOfMemoryTasks("").empty());
    EXPECT_EQ((std::vector<std::string>{"node2", "node9"}),
              nodesToLeaveOut({"laptop", "node2", "node9"}, "node1\nnode2\nnode9\nnode9\n"));
    EXPECT_TRUE(nodesToLeaveOut({"node2"}, "").empty());
    const struct {
        std::string text;
        std::vector<std::string> ids;
        int mib;
        bool damaged;
    } files[] = {
        {"41 42\n--mem=1000M\n", {"41", "42"}, 1000, false},
        {"42\n\n", {"42"}, 0, false},
        {"41 42\n--mem=1000\n", {"41", "42"}, 0, false},
        {"41 42\n--mem=1G\n", {"41", "42"}, 0, false},
        {"41 42", {"41", "42"}, 0, false},
        {"", {}, 0, false},
        // A word that is no job id: damaged, naming no jobs.
        {"41 $(touch x)\n--mem=1000M\n", {}, 1000, true},
        {"41_2\n", {}, 0, true},
    };
    for (const auto& f : files) {
        const SlurmJobs jobs = parseSlurmJobs(f.text);
        EXPECT_EQ(f.ids, jobs.ids) << f.text;
        EXPECT_EQ(f.damaged, bool(jobs.problem)) << f.text;
        if (!f.damaged) {
            EXPECT_EQ(f.mib, jobs.memMib) << f.text;
        }
    }
    EXPECT_EQ("41 42\n--mem=1500M\n", slurmJobsText({"41", "42"}, "--mem=1500M"));
    EXPECT_EQ("42\n\n", slurmJobsText({"42"}, ""));
}

// A task's memory: the model's, or after a kill for memory half as much
// again as the last ask where that is more.
TEST(FarmSlurm, ATaskAsksForMoreAfterAKillForMemory)
{
    const FrameSize hd{1920, 1080}, uhd{3840, 2160};
    const SlurmAsk model = slurmTaskAsk(hd, false, 1, 0);
    EXPECT_EQ(1, model.cpus);
    EXPECT_LT(model.mib, slurmTaskAsk(hd, true, 1, 0).mib);   // the web stream's encoder too
    EXPECT_LT(model.mib, slurmTaskAsk(uhd, false, 1, 0).mib);
    EXPECT_EQ(model.mib, slurmTaskAsk(hd, false, 1, 100).mib);
    EXPECT_EQ(uint64_t(model.mib * 2 * 3 / 2), slurmTaskAsk(hd, false, 1, int(model.mib * 2)).mib);
    EXPECT_EQ("--cpus-per-task=2 --mem=1500M", slurmAskText({2, 1500}));
}

// The task file holds every setting a job needs, read back as written; a
// damaged one is said with its line.
TEST(FarmSlurm, TheTaskFileIsReadBackAsWritten)
{
    SlurmTask task;
    task.run = slurmRun("/farm");
    task.run.web = true;
    task.run.hostsBin = "/opt/build/bin";
    task.run.again = "cd /home/a && /opt/scripts/slurm-capture --web 'a b'\\''c'";
    task.ranges = {{3720, 3729}, {3740, 3759}};
    task.planned = 3;
    task.memAsk = "--mem=2169M";
    const std::string text = slurmTaskText(task);
    SlurmTask read;
    read.run.dir = "/farm";
    ASSERT_FALSE(parseSlurmTask(text, read)) << text;
    EXPECT_EQ(slurmTaskText(task), slurmTaskText(read));
    EXPECT_EQ("slurm-capture", read.run.name);
    EXPECT_TRUE(read.run.web);
    EXPECT_FALSE(read.run.videoOnly);
    ASSERT_EQ(2u, read.ranges.size());
    EXPECT_EQ(3740, read.ranges[1].first);
    EXPECT_EQ(3759, read.ranges[1].last);

    task.ranges.clear();
    task.memAsk = "";
    ASSERT_FALSE(parseSlurmTask(slurmTaskText(task), read));
    EXPECT_TRUE(read.ranges.empty());

    std::string damaged = text;
    damaged.replace(damaged.find("web: yes"), 8, "web: sure");
    EXPECT_EQ("line 6: its web is neither yes nor no: sure", parseSlurmTask(damaged, read).what);
    damaged = text;
    damaged.replace(damaged.find("3740-3759"), 9, "3759-3740");
    EXPECT_EQ(0u, parseSlurmTask(damaged, read).what.find("line 11: ")) << parseSlurmTask(damaged, read).what;
}

// The submission recorded: its ids and ask in DIR/slurm_jobs.txt, and its
// lines; without ranges, the join alone.
TEST(FarmSlurm, TheSubmissionIsRecordedAndSaid)
{
    TempDir dir;
    SlurmTask task;
    task.run = slurmRun(dir.path);
    task.run.videoOnly = true;
    task.ranges = {{3730, 3739}};
    task.planned = 4;
    task.memAsk = "--mem=1486M";
    SlurmSubmitted submitted = recordSubmission(task, {"51", "52"});
    ASSERT_FALSE(submitted.problem);
    EXPECT_EQ("51 52\n--mem=1486M\n", readWholeFile(dir.file("slurm_jobs.txt")));
    EXPECT_EQ("slurm-capture: 1 of 4 segments of 320x180 to render: array job 51; join and movie: job 52\n"
              "slurm-capture: if a segment fails, Slurm cancels the join job: then run the same command again, and "
              "it submits only the segments left\n"
              "slurm-capture: squeue -j 51,52 shows them; " + dir.path + "/slurm-*.out holds what each said\n",
              submitted.said);
    EXPECT_EQ(EXIT_WRONG_ARGUMENTS, recordSubmission(task, {"52"}).problem.status);

    task.ranges.clear();
    task.memAsk = "";
    submitted = recordSubmission(task, {"53"});
    EXPECT_EQ("53\n\n", readWholeFile(dir.file("slurm_jobs.txt")));
    EXPECT_EQ("slurm-capture: the 4 segments of 320x180 are done; join and movie: job 53\n"
              "slurm-capture: squeue -j 53 shows them; " + dir.path + "/slurm-*.out holds what each said\n",
              submitted.said);

    // With the movie, the job that makes its sound beside the segments.
    task.run.videoOnly = false;
    task.ranges = {{3730, 3739}};
    submitted = recordSubmission(task, {"61", "62", "63"});
    ASSERT_FALSE(submitted.problem);
    EXPECT_EQ("61 62 63\n\n", readWholeFile(dir.file("slurm_jobs.txt")));
    EXPECT_EQ(0u, submitted.said.find("slurm-capture: 1 of 4 segments of 320x180 to render: array job 61; the movie's "
                                      "sound: job 62; join and movie: job 63\n"))
        << submitted.said;
    EXPECT_EQ(EXIT_WRONG_ARGUMENTS, recordSubmission(task, {"61", "63"}).problem.status);
}

}  // namespace
