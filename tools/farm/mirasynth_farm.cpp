// mirasynth-farm SUBCOMMAND [SETTINGS] ...: what the farm scripts
// (farm-parallel, slurm-capture and Slurm's batch script slurm-task) decide,
// a subcommand for each step of theirs; they keep GNU parallel's and
// sbatch's command lines, their options and the folder's lock.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "farm_check.h"
#include "farm_hosts.h"
#include "farm_run.h"
#include "farm_slurm.h"
#include "interrupts.h"
#include "program_start.h"
#include "whole_files.h"

namespace {

// The run's settings, shared by every subcommand. The options write straight into this object
// through the pointers in OPTIONS, and main adds dir and programs once the operands have been
// counted, so a subcommand may read it only after main has done both. The two Slurm steps that
// read the task file work on a copy inside a SlurmTask instead.
FarmRun settings;
// Read by hosts alone. It is kept out of settings because it changes what that one step writes,
// not what the run is.
bool checkOnly = false;
std::string into;

// Reader for --segments. The upper limit is the frame count of the whole capture, since a segment
// holds at least one frame: with 7293 frames, 1 and 7293 are accepted, 0 and 7294 refused. The
// limit ignores --frames, so a shorter range does not narrow it here.
Problem readSegmentsValue(const char* text, void* into)
{
    // This into is the parameter, which hides the file's string of the same name. It arrives as an
    // untyped pointer, so the cast holds only while the option's entry points at an int.
    return parseWholeNumber(text, 1, wholeCapture().count(), *static_cast<int*>(into));
}

// Each entry pairs a reader with the address it writes to, and the compiler cannot check that the
// two agree: readTextValue needs a std::string there, readSegmentsValue an int. An entry with
// neither value name nor reader is a plain flag and points at a bool.
const ProgramOption OPTIONS[] = {
    {"--as", "a name", readTextValue, &settings.name,
     "  --as NAME    the script's name, which begins the farm's messages (default\n"
     "               mirasynth-farm)\n"},
    sizeOption(&settings.size, "  --size WxH   the picture's size (default 1920x1080)\n"),
    {"--segments", "a number of segments", readSegmentsValue, &settings.segments,
     "  --segments N  how many segments the plan has (default 24)\n"},
    framesOption(&settings.frames),
    {"--web", nullptr, nullptr, &settings.web,
     "  --web        every segment with its web segment: a range is to render when\n"
     "               either is, both are joined, and the web movie made\n"},
    {"--video-only", nullptr, nullptr, &settings.videoOnly,
     "  --video-only  the end stops after the join: no sound files, no movie\n"},
    {"--hosts-bin", "a folder", readTextValue, &settings.hostsBin,
     "  --hosts-bin DIR  where the programs are on the hosts and nodes (default:\n"
     "               on their PATH)\n"},
    {"--check-only", nullptr, nullptr, &checkOnly,
     "  --check-only  with hosts: on a folder without a renderer, judge the hosts\n"
     "               against the host that would fix it, and write no plan\n"},
    {"--into", "a file", readTextValue, &into,
     "  --into FILE  with todo: the ranges into FILE, and say how many\n"},
    {"--again", "a command", readTextValue, &settings.again,
     "  --again COMMAND  with slurm-prepare: the command that goes on after a\n"
     "               failure, which the jobs say\n"},
};

// The list of subcommands here is plain text, separate from the SUBCOMMANDS table that main
// searches. A subcommand that is added, renamed or given other operands has to be changed in both
// places.
const ProgramUsage USAGE = {
    "mirasynth-farm",
    "usage: mirasynth-farm plan [SETTINGS] DIR\n"
    "       mirasynth-farm todo [SETTINGS] [--into FILE] DIR\n"
    "       mirasynth-farm hosts-ask [SETTINGS] HOSTS WORK DIR\n"
    "       mirasynth-farm hosts-fixer [SETTINGS] WORK DIR\n"
    "       mirasynth-farm hosts-fixed [SETTINGS] FOLDER DIR\n"
    "       mirasynth-farm hosts [SETTINGS] [--check-only] WORK DIR\n"
    "       mirasynth-farm finish [SETTINGS] DIR\n"
    "       mirasynth-farm sound [SETTINGS] DIR\n"
    "       mirasynth-farm slurm-free [SETTINGS] DIR\n"
    "       mirasynth-farm slurm-prepare [SETTINGS] [--again COMMAND] DIR\n"
    "       mirasynth-farm slurm-submitted [SETTINGS] [ARRAY] [SOUND] JOIN DIR\n"
    "       mirasynth-farm task DIR INDEX|sound|finish\n"
    "Decides what the farm scripts (mirasynth-farm-parallel,\n"
    "mirasynth-slurm-capture and their Slurm jobs) do with the capture in segments\n"
    "in DIR, a step each; the scripts run GNU parallel and sbatch. SETTINGS are the\n"
    "run's, as the script read them from its options (below).\n"
    "  plan           write the plan DIR/plan_WxH.txt once: N ranges of about equal\n"
    "                 cost; refuse a run whose plan is another\n"
    "  todo           print the planned ranges to render (again), \"FIRST LAST\" a\n"
    "                 line: those mirasynth-join --todo names, and with --web\n"
    "                 those of the web segments too\n"
    "  hosts-ask      lay out a folder in WORK for each host of the hosts file\n"
    "                 HOSTS (GNU parallel's sshloginfile): WORK/N/line and\n"
    "                 WORK/N/command, the words of the host's check (mirasynth-\n"
    "                 segment, but its --check), each ending in a NUL\n"
    "  hosts-fixer    once the script asked the hosts (their job logs, output and\n"
    "                 errors in WORK/N/joblog, out and err): where the folder has\n"
    "                 no renderer, print the folder of the host of the kind that\n"
    "                 most job slots share (the first host's among equals), which\n"
    "                 is to fix it (mirasynth-segment --fix-renderer)\n"
    "  hosts-fixed    fail when the host of FOLDER could not fix the renderer\n"
    "  hosts          print the table of the hosts on standard error with those left\n"
    "                 out and why; unless --check-only, write the like hosts with\n"
    "                 their job slots into WORK/like (an sshloginfile), their plans\n"
    "                 into DIR/farm_hosts_WxH.txt and the command that renders a\n"
    "                 segment there into WORK/segment (each word ending in a NUL);\n"
    "                 print the memory a segment needs there for parallel --memfree\n"
    "                 (\"1486M\")\n"
    "  finish         the join (with --web both), the sound files where missing and\n"
    "                 the movie (with --web the web movie too), unless --video-only\n"
    "  sound          the sound files where missing and the movie's sound for the\n"
    "                 run's frames (mirasynth-mux --sound-for), kept for the movie:\n"
    "                 made beside the segments, so that the end takes seconds\n"
    "  slurm-free     fail while the Slurm jobs of DIR/slurm_jobs.txt are queued or\n"
    "                 running (squeue)\n"
    "  slurm-prepare  all a submission decides: refuse while its jobs run, plan,\n"
    "                 name the tasks of the last one that Slurm ended for memory and\n"
    "                 ask for more, leave out the nodes noted as unlike that belong\n"
    "                 to the cluster (sinfo); write DIR/slurm_task.txt and print the\n"
    "                 segments' sbatch options, one a line (none: nothing to render)\n"
    "  slurm-submitted  record the job ids in DIR/slurm_jobs.txt and say them\n"
    "  task           a Slurm job: render the range of task INDEX on this node, make\n"
    "                 the sound, or finish, as DIR/slurm_task.txt says\n",
    OPTIONS,
    "Files:\n"
    "  DIR/plan_WxH.txt  the ranges, \"FIRST LAST\" a line\n"
    "  DIR/farm_hosts_WxH.txt  the plan of each host, \"SLOTS WORKERS THREADS LOGIN\"\n"
    "  DIR/slurm_jobs.txt  the last submission's job ids, and its --mem\n"
    "  DIR/slurm_task.txt  the last submission's settings and ranges\n"
    "Exit status: 0 done, 1 failure (said on standard error; for finish and task\n"
    "the status of a program that failed and said why), 2 wrong arguments.\n",
};

// Turns a farm problem into the exit status, with the command line's settings for the message.
// plan, hostsFixed and slurmFree pass their result on whether or not it holds a problem, so
// sayFarmProblem must also accept an empty one and give the status for success.
int say(const FarmProblem& problem)
{
    return sayFarmProblem(settings, problem);
}

// Writes a whole text to a path by splitting it into folder and file name for writeFileInPlace.
// The last argument describes the file while it is unfinished and is handed on to that function.
// Returns EXIT_DONE, which is 0, so callers can test the result as a failure.
int writeText(const std::string& path, const std::string& text, const std::string& what)
{
    const size_t slash = path.rfind('/');
    // Three cases: "work/like" gives the folder "work"; "like" without a slash gives "."; "/like"
    // has its slash at 0, where a length of 0 would leave an empty folder name, so one character
    // is kept and the folder is "/".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    // Without a slash, npos + 1 wraps round to 0, so the same expression then takes the whole path
    // as the file name.
    if (Problem problem = writeFileInPlace(folder, path.substr(slash + 1), text, what))
        return reportProblem({"cannot write " + path + ": " + problem.what});
    return EXIT_DONE;
}

// Ends each word with a NUL, the last one too, so that words with spaces, quotes or newlines can
// be split again exactly. {"a b", "c"} becomes the six bytes a, space, b, NUL, c, NUL. The result
// has to be written by its length, not as a C string.
std::string nulWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) text += word + '\0';
    return text;
}

// The operand list is unused here, but the parameter has to stay: all subcommands share the one
// signature that the table's function pointer asks for.
int plan(const std::vector<std::string>&)
{
    return say(writeFarmPlan(settings));
}

// Standard output carries either the ranges or, with --into, the sentence that counts them, never
// both, so a script can tell which it reads from the options it gave.
int todo(const std::vector<std::string>&)
{
    const FarmTodo todo = farmTodo(settings);
    if (todo.problem) return say(todo.problem);
    const std::string ranges = farmPlanText(todo.ranges);
    if (into.empty()) {
        std::fputs(ranges.c_str(), stdout);
        return EXIT_DONE;
    }
    // The file comes before the sentence about it: when writing fails, nothing is printed to
    // standard output and the failure's status is returned.
    if (const int status = writeText(into, ranges, "an unfinished list of ranges")) return status;
    std::fputs(todoLine(settings, todo).c_str(), stdout);
    return EXIT_DONE;
}

// The operands are HOSTS and WORK, since main has already taken DIR away.
int hostsAsk(const std::vector<std::string>& operands)
{
    std::string text;
    if (Problem problem = readTextFile(operands[0], text))
        return reportProblem({"cannot read " + operands[0] + ": " + problem.what});
    const std::vector<std::string> lines = hostsFileLines(text);
    // A file that can be read but yields no host line is refused here, before anything is laid out
    // in WORK.
    if (lines.empty()) return say({"the hosts file " + operands[0] + " names no host"});
    if (Problem problem = layOutProbes(settings, lines, operands[1])) return reportProblem(problem);
    return EXIT_DONE;
}

// Reads back what the script left in each probe folder, one answer per folder in the order
// probeFolders gives. That order matters: hostsFixer uses a position in this list as a folder's
// name.
std::vector<HostAnswer> answersIn(const std::string& work)
{
    std::vector<HostAnswer> hosts;
    for (const std::string& folder : probeFolders(work)) hosts.push_back(readHostAnswer(readHostProbe(folder)));
    return hosts;
}

int hostsFixer(const std::vector<std::string>& operands)
{
    const int fixer = chooseFixer(answersIn(operands[0]));
    // The index doubles as the folder's name under WORK, so index 2 with WORK "w" prints "w/2". A
    // negative index means no host has to fix anything; then nothing is printed and the status is
    // still success, so the script must look at the output.
    if (fixer >= 0) std::printf("%s/%d\n", operands[0].c_str(), fixer);
    return EXIT_DONE;
}

// The operand is the path hostsFixer printed, read again after the script has run the fix there.
int hostsFixed(const std::vector<std::string>& operands)
{
    return say(fixProblem(readHostProbe(operands[0])));
}

int hosts(const std::vector<std::string>& operands)
{
    const std::string& work = operands[0];
    const std::vector<HostAnswer> answers = answersIn(work);
    const FolderRenderer folder = readFolderRenderer(settings.dir, settings.size);
    // A fixer is chosen only with --check-only; otherwise -1 says there is none. The renderer is
    // passed as a null pointer both when the folder has none and when reading it failed, so
    // checkHosts has to handle null.
    const HostCheck check = checkHosts(settings, answers, checkOnly ? chooseFixer(answers) : -1,
                                       !folder.problem && folder.found ? &folder.renderer : nullptr);
    // The table goes out before the problem is looked at, so the user sees why hosts were left out
    // even when the check as a whole fails. It uses standard error because standard output is kept
    // for the memory figure.
    std::fputs(check.text.c_str(), stderr);
    if (check.problem) return say(check.problem);
    const std::string plans = settings.dir + "/" + farmHostsFileName(settings.size);
    // With --check-only none of the three files is written. Otherwise the first failed write ends
    // the step, and files written before it stay.
    if (!checkOnly) {
        if (const int status = writeText(plans, farmHostsText(check.plans), "an unfinished plan of the hosts")) return status;
        if (const int status = writeText(work + "/like", check.likeLines, "an unfinished list of hosts")) return status;
        if (const int status = writeText(work + "/segment", nulWords(segmentCommand(settings, "{1}-{2}", "", plans)),
                                         "an unfinished command"))
            return status;
    }
    // Prints nothing when the figure is 0, so the script has to allow for empty output. The M
    // suffix marks the unit: 1486 is printed as 1486M.
    if (check.memfreeMib > 0) std::printf("%lluM\n", (unsigned long long)check.memfreeMib);
    return EXIT_DONE;
}

// A problem found by the farm itself outranks the status and is said here. Without one the status
// is passed on unchanged, because a program that failed has already said why. The run is a
// parameter since task works on the one it read from the task file, not on settings.
int endOf(const FarmRun& run, const FarmEnd& end)
{
    return end.problem ? sayFarmProblem(run, end.problem) : end.status;
}

int finish(const std::vector<std::string>&)
{
    return endOf(settings, finishFarm(settings));
}

int sound(const std::vector<std::string>&)
{
    return endOf(settings, makeFarmSound(settings));
}

int slurmFree(const std::vector<std::string>&)
{
    return say(refuseWhileSlurmRuns(settings));
}

int slurmPrepare(const std::vector<std::string>&)
{
    // What the preparation has to say is printed even when it ends in a problem, and on standard
    // error, as standard output holds only sbatch options. No options at all with a successful
    // status means there is nothing to render.
    const SlurmPreparation preparation = prepareSlurm(settings);
    std::fputs(preparation.said.c_str(), stderr);
    if (preparation.problem) return say(preparation.problem);
    for (const std::string& option : preparation.arrayOptions) std::printf("%s\n", option.c_str());
    return EXIT_DONE;
}

int slurmSubmitted(const std::vector<std::string>& operands)
{
    // The command line's settings go in first, so whatever readSlurmTask does not set keeps their
    // values. From here on messages use task.run, the run as it was submitted.
    SlurmTask task;
    task.run = settings;
    if (Problem problem = readSlurmTask(settings.dir, task)) return reportProblem(problem);
    const SlurmSubmitted submitted = recordSubmission(task, operands);
    if (submitted.problem) return sayFarmProblem(task.run, submitted.problem);
    std::fputs(submitted.said.c_str(), stdout);
    return EXIT_DONE;
}

// The name the node goes by in records: Slurm's name of it, else the host's.
std::string nodeName()
{
    // An empty variable counts as unset, so a record does not get an empty name.
    if (const char* node = std::getenv("SLURMD_NODENAME"); node && *node) return node;
    // The array is zeroed and gethostname is given one byte less than its size, so the last byte
    // stays NUL even if the name is cut short.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "unknown";
    return host;
}

// A Slurm job. Slurm ends a job it cancels by signalling each of its
// processes: the program this runs ends by the signal itself, having
// cleaned up, and so does this then, saying nothing.
int task(const std::vector<std::string>& operands)
{
    // Same order as in slurmSubmitted: settings first, then the task file over them. A job is
    // started with little more than DIR and an index, so its ranges come from that file.
    SlurmTask task;
    task.run = settings;
    if (Problem problem = readSlurmTask(settings.dir, task)) return reportProblem(problem);
    const std::string& what = operands[0];
    // The index counts from 0: with 24 ranges, 0 to 23 are accepted and 24 is refused. The two
    // words are tested first so that they are never parsed as numbers. For them index stays -1,
    // and the choice below uses it only in its last branch.
    int index = -1;
    if (what != "finish" && what != "sound" &&
        parseWholeNumber(what.c_str(), 0, long(task.ranges.size()) - 1, index))
        return sayFarmProblem(task.run, {"no such job: " + what});
    // Set before any work starts, so that a signal is noted and the step can clean up instead of
    // being cut off.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    const FarmEnd end = what == "finish"  ? finishFarm(task.run)
                        : what == "sound" ? makeFarmSound(task.run)
                                          : renderTaskSegment(task.run, task.ranges[size_t(index)], nodeName());
    // Asked before the result is looked at: an interrupted step may also come back with a problem,
    // and reporting that would hide the signal.
    if (const int sig = interruptSignal()) return interruptedBy(sig);
    return endOf(task.run, end);
}

// One row of the table by which main finds a subcommand, checks its operands and picks out DIR.
struct Subcommand {
    const char* name;
    int fewest, most;   // operands after the name, DIR's among them
    bool dirFirst;      // DIR before the others (task DIR INDEX), else last
    int (*run)(const std::vector<std::string>& operands);   // the operands but DIR
};

// Each fewest must be at least 1, because main takes the first or last operand as DIR without
// testing for an empty list. slurm-submitted has a range since its array and sound job ids may be
// absent: JOIN DIR is 2, ARRAY SOUND JOIN DIR is 4.
const Subcommand SUBCOMMANDS[] = {
    {"plan", 1, 1, false, plan},
    {"todo", 1, 1, false, todo},
    {"hosts-ask", 3, 3, false, hostsAsk},
    {"hosts-fixer", 2, 2, false, hostsFixer},
    {"hosts-fixed", 2, 2, false, hostsFixed},
    {"hosts", 2, 2, false, hosts},
    {"finish", 1, 1, false, finish},
    {"sound", 1, 1, false, sound},
    {"slurm-free", 1, 1, false, slurmFree},
    {"slurm-prepare", 1, 1, false, slurmPrepare},
    {"slurm-submitted", 2, 4, false, slurmSubmitted},
    {"task", 2, 2, true, task},
};

}  // namespace

// Options are read first, then the subcommand is found, its operands counted, and DIR moved into
// settings. Only then does the subcommand run, so it can index its operands without checking them.
int main(int argc, char** argv)
{
    std::vector<const char*> words;
    // A status of 0 or more means the program is to end with it now; a negative one means go on.
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    if (words.empty()) return refuseArguments(USAGE, "give a subcommand");
    const Subcommand* subcommand = nullptr;
    for (const Subcommand& each : SUBCOMMANDS)
        if (std::string(words[0]) == each.name) subcommand = &each;
    if (!subcommand) return refuseArguments(USAGE, std::string("no such subcommand: ") + words[0]);
    std::vector<std::string> operands(words.begin() + 1, words.end());
    if (int(operands.size()) < subcommand->fewest || int(operands.size()) > subcommand->most)
        return refuseArguments(USAGE, std::string("wrong operands for ") + subcommand->name);
    // For "hosts-ask H W D" DIR is D and the subcommand gets {H, W}; for "task D 5" DIR is D and
    // it gets {5}.
    settings.dir = subcommand->dirFirst ? operands.front() : operands.back();
    if (settings.dir.empty()) return refuseArguments(USAGE, "the folder's name is empty");
    if (subcommand->dirFirst) operands.erase(operands.begin());
    else operands.pop_back();
    // The folder of this program, without its last '/': where the programs it runs are.
    const std::string folder = programFolder();
    // "/opt/bin/" becomes "/opt/bin". An empty folder stays empty; the test keeps size() - 1 from
    // wrapping round to a huge length.
    settings.programs = folder.substr(0, folder.empty() ? 0 : folder.size() - 1);
    return endProgram(subcommand->run(operands));
}
