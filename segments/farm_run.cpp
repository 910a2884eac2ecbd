/*
 * Turns the settings of a FarmRun into command lines, a plan file, the list of frame ranges to
 * render and the programs that end the run. Nothing is kept in memory between calls: what carries
 * over to the next run lies in run.dir. segmentCommand and checkCommand both grow from
 * segmentProgram, so a host is checked with the program that renders there. Programs started here
 * go through runOnOurStreams, which waits for them and gives a shell's status; the steps stop at
 * the first one that is not EXIT_DONE. Failures mostly come back as a FarmProblem or FarmEnd for
 * the caller to say.
 */
#include "farm_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "children.h"
#include "file_names.h"
#include "folder_renderer.h"
#include "frame_costs.h"
#include "whole_files.h"

namespace {

// The program `name` of the run's own programs: in run.programs, else on
// PATH.
Child farmProgram(const FarmRun& run, const std::string& name, std::vector<std::string> args)
{
    Child child;
    child.args = {run.programs.empty() ? name : run.programs + "/" + name};
    child.args.insert(child.args.end(), args.begin(), args.end());
    child.searchPath = run.programs.empty();
    child.name = name;
    child.in.kind = StreamKind::INHERIT;
    return child;
}

// Runs the child on this program's streams: 0 when it succeeded, else the
// status a shell gives it, its failure to start said as the programs say
// theirs.
int runOnOurStreams(Child& child)
{
    if (Problem problem = startChild(child))
        return reportProblem({"cannot run " + child.args[0] + ": " + problem.what}, 127);
    (void)finishChild(child);
    return child.status < 0 ? EXIT_FAILED : shellStatus(child.status);
}

// Runs the program in `dir` (the sound tools write into the current folder).
int runInFolder(Child& child, const std::string& dir)
{
    // The descriptor must still be open when the child is started, so it is closed only after
    // runOnOurStreams returns. O_CLOEXEC keeps it from staying open in the program that is run.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return reportProblem({"cannot open " + dir + ": " + std::strerror(errno)});
    child.workFolderFd = fd;
    const int status = runOnOurStreams(child);
    close(fd);
    return status;
}

// Whether `path` is a regular file, as a shell's [ -f PATH ] says.
bool isFile(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts. A failure of stat, whatever
    // its cause, reads as no file.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Without line ends at its end, as a shell's "$(cat FILE)" reads a file.
std::string withoutTrailingLineEnds(std::string text)
{
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::string farmLine(const FarmRun& run, const std::string& text)
{
    return run.name + ": " + text + "\n";
}

int sayFarmProblem(const FarmRun& run, const FarmProblem& problem)
{
    if (!problem) return EXIT_DONE;
    if (problem.asProgram) return reportProblem(Problem{problem.what}, problem.status);
    std::fputs(farmLine(run, problem.what).c_str(), stderr);
    return problem.status;
}

std::vector<std::string> segmentProgram(const FarmRun& run, const std::string& host)
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    // An LP_NUM_THREADS that is set but empty counts as unset and becomes 0. The settings are
    // words of the command, given to env, so they take effect where the command runs. env ends
    // with 127 when it cannot find the program, which HOST_ENDINGS reads as HostStanding::MISSING.
    std::vector<std::string> command = {"env", std::string("LP_NUM_THREADS=") + (threads && *threads ? threads : "0")};
    if (!host.empty()) command.push_back("MIRASYNTH_HOST=" + host);
    command.push_back(run.hostsBin.empty() ? "mirasynth-segment" : run.hostsBin + "/mirasynth-segment");
    return command;
}

std::vector<std::string> segmentCommand(const FarmRun& run, const std::string& frames, const std::string& host,
                                        const std::string& plans)
{
    // `frames` goes in as it is, unparsed, so that GNU parallel's placeholders reach it whole.
    std::vector<std::string> command = segmentProgram(run, host);
    if (run.web) command.push_back("--web");
    if (!plans.empty()) command.insert(command.end(), {"--farm-hosts", plans});
    command.insert(command.end(), {"--size", run.size.text(), "--frames", frames, "--out", run.dir});
    return command;
}

std::vector<std::string> checkCommand(const FarmRun& run, int slots)
{
    std::vector<std::string> command = segmentProgram(run);
    command.insert(command.end(), {"--size", run.size.text(), "--out", run.dir});
    if (run.web) command.push_back("--web");
    if (slots > 0) command.insert(command.end(), {"--slots", std::to_string(slots)});
    return command;
}

FarmProblem writeFarmPlan(const FarmRun& run)
{
    // With more segments than frames some range would have to be empty: a run of 10 frames takes 1
    // to 10 segments.
    if (run.segments < 1 || run.segments > run.frames.count())
        return {"--segments takes a number from 1 to " + std::to_string(run.frames.count()) +
                    ", the frames there are, not " + std::to_string(run.segments),
                false, EXIT_WRONG_ARGUMENTS};
    const std::string plan = farmPlanText(planSegments(run.frames, run.segments));
    const std::string name = planFileName(run.size), file = run.dir + "/" + name;
    if (isFile(file)) {
        std::string text;
        if (Problem problem = readTextFile(file, text)) return {"cannot read " + file + ": " + problem.what, true};
        // The same plan ends well without being written again, and line ends at the end of the
        // file make no difference. A plan that differs otherwise is refused, not overwritten,
        // since segments already in the folder may follow its ranges.
        if (withoutTrailingLineEnds(text) == withoutTrailingLineEnds(plan)) return {};
        return {file + " is the plan of another command (other --segments or --frames): give the same, or remove it "
                       "and the segments to start over"};
    }
    if (Problem problem = writeFileInPlace(run.dir, name, plan, "an unfinished plan"))
        return {"cannot write " + file + ": " + problem.what, true};
    return {};
}

FarmTodo farmTodo(const FarmRun& run)
{
    FarmTodo todo;
    // Index 0 is the capture; index 1, there only with --web, is the web stream.
    std::vector<FolderStatus> streams(run.web ? 2 : 1);
    for (size_t k = 0; k < streams.size(); ++k)
        if (Problem problem = folderStatus(run.dir, run.size, k == 0 ? VideoStream::CAPTURE : VideoStream::WEB,
                                           run.frames, streams[k])) {
            todo.problem = {problem.what, true};
            return todo;
        }
    todo.ranges = rangesToRender(streams);
    // Counted from the capture alone: a web segment shares the range of its capture segment and
    // adds none to the plan.
    todo.planned = int(streams[0].segments.size());
    for (const LeftOutHost& host : streams[0].leftOut) todo.leftOut.push_back(host.host);
    return todo;
}

std::vector<FrameRange> rangesToRender(const std::vector<FolderStatus>& streams)
{
    std::vector<FrameRange> ranges;
    for (const FolderStatus& status : streams)
        for (const JudgedSegment& segment : status.segments)
            if (needsRendering(segment.state)) ranges.push_back(segment.frames);
    auto before = [](const FrameRange& a, const FrameRange& b) {
        return a.first != b.first ? a.first < b.first : a.last < b.last;
    };
    auto same = [](const FrameRange& a, const FrameRange& b) { return a.first == b.first && a.last == b.last; };
    // unique drops only equal neighbours, so the sort must come first. Where the capture needs
    // 0-99 and 200-299 and the web stream 0-99 and 100-199, the result is 0-99, 100-199, 200-299.
    // Ranges that overlap but differ at either end are both kept.
    std::sort(ranges.begin(), ranges.end(), before);
    ranges.erase(std::unique(ranges.begin(), ranges.end(), same), ranges.end());
    return ranges;
}

std::string todoLine(const FarmRun& run, const FarmTodo& todo)
{
    const std::string planned = std::to_string(todo.planned), size = run.size.text();
    if (todo.ranges.empty()) return farmLine(run, "the " + planned + " segments of " + size + " in " + run.dir + " are done");
    return farmLine(run, std::to_string(todo.ranges.size()) + " of " + planned + " segments of " + size +
                             " to render into " + run.dir);
}

int shellStatus(int waitStatus)
{
    // WEXITSTATUS has a meaning only after WIFEXITED, and WTERMSIG only after WIFSIGNALED. An exit
    // with 3 gives 3, and a kill by signal 9 gives 137.
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return EXIT_FAILED;
}

// The sound files where they are missing.
FarmEnd makeSoundFiles(const FarmRun& run)
{
    const struct {
        const char* file;
        const char* program;
    } sounds[] = {{MUSIC_FILE_NAME, "mirasynth-music"}, {SPEECH_FILE_NAME, "mirasynth-speech"}};
    for (const auto& sound : sounds) {
        // Only the file's presence is asked, so one already in the folder is kept whatever it
        // holds; it has to be removed to be made anew.
        if (isFile(run.dir + "/" + sound.file)) continue;
        Child tool = farmProgram(run, sound.program, {});
        if (const int status = runInFolder(tool, run.dir); status != EXIT_DONE) return {status, {}};
    }
    return {};
}

FarmEnd makeFarmSound(const FarmRun& run)
{
    // A sound tool that fails ends this before mirasynth-mux starts, and its status is passed on.
    if (const FarmEnd sounds = makeSoundFiles(run); sounds.status != EXIT_DONE) return sounds;
    Child mux = farmProgram(run, "mirasynth-mux", {"--sound-for", std::to_string(run.frames.count()), run.dir});
    return {runOnOurStreams(mux), {}};
}

FarmEnd finishFarm(const FarmRun& run)
{
    const std::vector<std::string> range = {"--size", run.size.text(), "--frames", frameRangeText(run.frames)};
    // The capture is joined before the web stream, and a failed join returns before any sound or
    // movie is made, so no movie follows from a join that failed.
    for (const bool web : {false, true}) {
        if (web && !run.web) break;
        std::vector<std::string> args = range;
        if (web) args.push_back("--web");
        args.push_back(run.dir);
        Child join = farmProgram(run, "mirasynth-join", args);
        if (const int status = runOnOurStreams(join); status != EXIT_DONE)
            return {status, {"the join failed (said above); run the same command again: it renders what is missing, "
                             "stale or damaged, and joins" + (run.again.empty() ? "" : ": " + run.again)}};
    }
    if (run.videoOnly) return {};
    if (const FarmEnd sounds = makeSoundFiles(run); sounds.status != EXIT_DONE) return sounds;
    // A failed mux passes on its status without words of the farm's, unlike a failed join, which
    // adds how to go on.
    for (const bool web : {false, true}) {
        if (web && !run.web) break;
        std::vector<std::string> args = {"--size", run.size.text(), run.dir};
        if (web) args.insert(args.begin(), "--web");
        Child mux = farmProgram(run, "mirasynth-mux", args);
        if (const int status = runOnOurStreams(mux); status != EXIT_DONE) return {status, {}};
    }
    return {};
}

FarmEnd renderTaskSegment(const FarmRun& run, const FrameRange& frames, const std::string& node)
{
    Child segment;
    segment.args = segmentCommand(run, frameRangeText(frames), node, "");
    // args[0] is the bare name "env", so PATH must be searched even where run.hostsBin gives the
    // segment tool a full path.
    segment.searchPath = true;
    segment.in.kind = StreamKind::INHERIT;
    const int status = runOnOurStreams(segment);
    if (status == EXIT_DONE) return {};
    const std::string again = run.again.empty() ? "" : ": " + run.again;
    // Whatever status the segment ended with, the task ends with EXIT_FAILED. An unlike node gets
    // words of its own, as it has to be left out of the next run; for other failures the words
    // hold the segment's own status, such as 137 after signal 9.
    if (status == EXIT_UNLIKE_HOST)
        return {EXIT_FAILED, {"node " + node + " makes otherwise than the folder's renderer (said above): it rendered "
                              "nothing, so Slurm cancels the join job; run the same command again: it leaves node " +
                              node + " out (--exclude)" + again}};
    return {EXIT_FAILED, {"the segment of frames " + std::to_string(frames.first) + " to " + std::to_string(frames.last) +
                          " failed on node " + node + " (status " + std::to_string(status) + "), so Slurm cancels "
                          "the join job; run the same command again to render what is missing and join" + again}};
}
