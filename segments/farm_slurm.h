// The farm on a Slurm cluster: what a submission decides before the script
// hands its jobs to sbatch, and what each job does.
//
// A submission refuses while the jobs of the last one for the folder
// (DIR/slurm_jobs.txt: their ids on a line, then the memory its tasks asked
// for, "--mem=MM") are queued or running, as squeue says; names the tasks
// of the last one that Slurm ended for memory (OUT_OF_MEMORY) and asks for
// more; leaves out the nodes noted as making otherwise than the folder's
// renderer that belong to the cluster (sinfo); asks each task for the CPUs
// and memory a segment needs there by the memory model; and writes the
// run's settings and the ranges of its tasks into DIR/slurm_task.txt, which
// each job reads (mirasynth-farm task DIR INDEX, or finish for the join).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "farm_run.h"
#include "picture_format.h"
#include "problem.h"
#include "segments.h"

// What a Slurm task that renders a segment asks for: its CPUs, and the
// memory the plan of those cores needs by the memory model, with its
// margin, in MiB; after a task of the last submission was ended for memory
// when it asked for `afterOomMib` (0: none was), half as much again where
// that is more.
struct SlurmAsk {
    int cpus = 1;
    uint64_t mib = 0;
};

SlurmAsk slurmTaskAsk(const FrameSize& size, bool web, int cpus, int afterOomMib);

// "--cpus-per-task=1 --mem=1424M", as sbatch takes them.
std::string slurmAskText(const SlurmAsk& ask);

// DIR/slurm_jobs.txt: "41 42" and "--mem=1424M" (empty when the
// submission asked for no segments).
constexpr const char* SLURM_JOBS_FILE = "slurm_jobs.txt";
struct SlurmJobs {
    std::vector<std::string> ids;
    int memMib = 0;   // what the tasks asked for; 0 where the line is no "--mem=MM"
    // A word of the first line that is no job id (digits): the file is
    // damaged, and names no jobs.
    Problem problem;
};

SlurmJobs parseSlurmJobs(const std::string& text);
std::string slurmJobsText(const std::vector<std::string>& ids, const std::string& memAsk);

// What a command printed (standard output, and standard error where it was
// asked for) and how it ended; `ran` false where it could not be started.
struct CommandOutput {
    bool ran = false;
    int status = -1;
    std::string text;
};

// Whether the jobs are over, from squeue -j's answer about them: refuses
// while it names any (queued or running), says when squeue is missing or
// fails but for jobs it has forgotten ("Invalid job id").
FarmProblem slurmJobsInUse(const FarmRun& run, const std::vector<std::string>& ids, const CommandOutput& squeue);

// The tasks that squeue -t all -o "%i %T" names OUT_OF_MEMORY.
std::vector<std::string> outOfMemoryTasks(const std::string& squeueText);

// The noted nodes that are among the cluster's (sinfo -N -o %N, a node a
// line), in the order of `noted`.
std::vector<std::string> nodesToLeaveOut(const std::vector<std::string>& noted, const std::string& sinfoText);

// The file each job reads: the run's settings and the ranges of the tasks.
constexpr const char* SLURM_TASK_FILE = "slurm_task.txt";
struct SlurmTask {
    FarmRun run;                       // its name, hostsBin, size, frames, web, videoOnly and again
    std::vector<FrameRange> ranges;    // task INDEX renders ranges[INDEX]
    int planned = 0;                   // the ranges of the plan
    std::string memAsk;                // "--mem=1424M"; "" with no ranges
};

// The file's text (record_text.h, its first line "mirasynth farm task 1"),
// and read back.
std::string slurmTaskText(const SlurmTask& task);
Problem parseSlurmTask(const std::string& text, SlurmTask& task);

// Runs the folder's submission up to sbatch: refuses while its jobs are in
// use, plans, finds what is to render and the nodes to leave out, asks for
// the resources and writes DIR/slurm_task.txt. `said` holds the lines for
// standard error (the nodes left out, the tasks ended for memory), said
// before any failure; `arrayOptions` the segments' sbatch options (their
// resources, the array, the nodes excluded), none when nothing is to render.
struct SlurmPreparation {
    std::string said;
    std::vector<std::string> arrayOptions;
    FarmProblem problem;
};

SlurmPreparation prepareSlurm(const FarmRun& run);

// Refuses while the jobs of DIR/slurm_jobs.txt are in use (squeue).
FarmProblem refuseWhileSlurmRuns(const FarmRun& run);

// The submission made: records the job ids (the array's, if any, the
// sound's unless --video-only, then the join's) in DIR/slurm_jobs.txt, and
// returns the lines it says of them on standard output.
struct SlurmSubmitted {
    std::string said;
    FarmProblem problem;
};

SlurmSubmitted recordSubmission(const SlurmTask& task, const std::vector<std::string>& ids);

// The task file of the folder `dir`, read.
Problem readSlurmTask(const std::string& dir, SlurmTask& task);
