// A farm's run, as both farm scripts (farm-parallel and slurm-capture) make
// it: the settings they read from their options, and what the farm decides
// from those alone: the command that renders or checks a segment on a host,
// the plan written once, the ranges left to render, and the end (the joins,
// the sound files, the movies). The scripts drive GNU parallel and sbatch;
// mirasynth-farm calls these.
//
// The farm speaks in the script's name ("farm-parallel: ..."); a failure
// that a program of the project said before, when the script ran it, is
// said as that program said it ("mirasynth: ...").
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "segment_status.h"
#include "segments.h"

struct FarmRun {
    std::string name = "mirasynth-farm";   // the script's name as run, which begins the farm's messages
    FrameSize size;
    FrameRange frames = wholeCapture();
    int segments = 24;                       // the ranges of the plan
    bool web = false;                        // every segment with its web segment, both joined, the web movie
    bool videoOnly = false;                  // no sound files, no movie
    std::string dir;                         // the folder, absolute
    std::string hostsBin;                    // the programs' folder on the hosts and nodes; "": their PATH
    std::string programs;                    // the programs' folder here, for the end
    std::string again;                       // the command that goes on after a failure, for its words; "" none
};

// A failure of a step of the farm, in the words it is said in: the farm's
// own in the script's name, or `asProgram` as a program of the project says
// its failures ("mirasynth: ..."), and the status to exit with.
struct FarmProblem {
    std::string what;
    bool asProgram = false;
    int status = EXIT_FAILED;

    explicit operator bool() const { return !what.empty(); }
};

// "<name>: <text>" and a line end.
std::string farmLine(const FarmRun& run, const std::string& text);

// Says the problem on standard error, in its words; returns its status (0,
// saying nothing, where there is none).
int sayFarmProblem(const FarmRun& run, const FarmProblem& problem);

// The segment tool as the farm runs it on a host or a node, from
// run.hostsBin: each render process shading in its own thread
// (LP_NUM_THREADS=0, unless the environment sets it: the render workers and
// the job slots already fill the cores), under the host's name `host` where
// it is given: "env LP_NUM_THREADS=0 [MIRASYNTH_HOST=host] .../mirasynth-segment".
std::vector<std::string> segmentProgram(const FarmRun& run, const std::string& host = "");

// The one command that renders a segment of frames `frames` ("FIRST-LAST",
// or GNU parallel's "{1}-{2}"), with `plans` the farm's plan of its hosts
// (mirasynth-segment --farm-hosts) where it is given.
std::vector<std::string> segmentCommand(const FarmRun& run, const std::string& frames, const std::string& host,
                                        const std::string& plans);

// The check of a host at the run's size, but its --check or
// --fix-renderer: with `slots` (the count of its hosts line; 0 for none)
// the plan of that many segments at a time there.
std::vector<std::string> checkCommand(const FarmRun& run, int slots);


// Writes the plan once, DIR/plan_WxH.txt, and refuses a run whose plan is
// another (other --segments or --frames), so that every run goes by the
// same ranges.
FarmProblem writeFarmPlan(const FarmRun& run);

// The planned ranges to render (again): those whose segment is to be
// rendered by the judge (missing, stale, foreign, damaged, mismatched at a
// seam, left by a killed run), and with --web those whose web segment is,
// since a segment run makes both; in order, each once.
struct FarmTodo {
    std::vector<FrameRange> ranges;
    int planned = 0;                    // the ranges of the plan
    std::vector<std::string> leftOut;   // the hosts noted as left out, by name
    FarmProblem problem;
};

FarmTodo farmTodo(const FarmRun& run);

// The ranges to render of the folder's status of each stream: those of
// either that are to be rendered (needsRendering), in order, each once.
std::vector<FrameRange> rangesToRender(const std::vector<FolderStatus>& streams);

// The line a run says of them: "<name>: 3 of 24 segments of 1920x1080 to
// render into DIR", or "<name>: the 24 segments of 1920x1080 in DIR are
// done".
std::string todoLine(const FarmRun& run, const FarmTodo& todo);

// How a farm's child ended, as a shell says it: its exit status, 128 + N for
// a signal N, 127 for one that could not be run.
int shellStatus(int waitStatus);

// How a step that runs programs ended: the status to exit with (that of a
// program that failed, which said why itself), and the farm's words where
// it has any.
struct FarmEnd {
    int status = EXIT_DONE;
    FarmProblem problem;
};

// The sound files where they are missing, then the movie's sound for the
// run's frames (mirasynth-mux --sound-for), kept for the movie: what the
// farm makes beside its segments, so that the movie at its end takes
// seconds. Each a program from run.programs on this program's standard
// streams.
FarmEnd makeFarmSound(const FarmRun& run);

// The end of a run: the join (with --web both joins), then unless
// --video-only the sound files where they are missing and the movie (with
// --web the web movie too), each a program from run.programs on this
// program's standard streams.
FarmEnd finishFarm(const FarmRun& run);

// A Slurm task's segment: the frames on node `node` (the name it goes by in
// records); when it fails, says how to go on, as Slurm then cancels the
// join job.
FarmEnd renderTaskSegment(const FarmRun& run, const FrameRange& frames, const std::string& node);
