/*
 * Decides what a farm run asks of Slurm and keeps the two files in the run's folder that tie one
 * submission to the next. prepareSlurm refuses while the last jobs are still there, plans, finds
 * what is left to render, picks nodes and memory, and writes the task file; once the jobs have
 * ids, recordSubmission writes them to the jobs file with the memory asked for. The next
 * prepareSlurm reads that file back, to ask squeue about those ids and to raise the memory if a
 * task ran out. The functions that interpret squeue's and sinfo's answers take plain text, apart
 * from the code that runs the commands.
 */
#include "farm_slurm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "children.h"
#include "descriptor_io.h"
#include "folder_renderer.h"
#include "left_out_hosts.h"
#include "record_text.h"
#include "run_plan.h"
#include "whole_files.h"

namespace {

constexpr const char* TASK_LINE = "mirasynth farm task 1";
// parseSlurmTask demands each of these names. One added here must also be written by
// slurmTaskText, or a file just written would not read back, and be taken up by readTaskField,
// which passes over a name it does not know without a problem.
constexpr const char* TASK_FIELDS[] = {"program", "hosts bin", "size", "frames", "web", "video only",
                                       "again", "planned", "mem", "ranges"};

// The separator goes in front of a word once the text holds something, so "41" and "42" with ","
// give "41,42", one word gets no separator, and no words give "".
std::string joined(const std::vector<std::string>& words, const std::string& between)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// Splits at any white space, line ends included, so it serves a line of job ids as well as sinfo's
// node a line. Runs of blanks give no empty words.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Lets slurmJobsInUse take an answer of nothing but line ends as empty, and keeps a last line end
// out of its messages.
std::string withoutTrailingLineEnds(std::string text)
{
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Runs a command found on PATH and keeps what it printed, with its
// standard error where `withErrors`.
CommandOutput runForOutput(const std::vector<std::string>& args, bool withErrors)
{
    // Starts as not run, with status -1, so the early return below reads to callers like a command
    // that could not be started.
    CommandOutput output;
    // A file in memory rather than a pipe: the output is read only after the child has ended, and
    // a child filling a pipe that nobody empties would never end.
    const int said = memfd_create("farm-command", MFD_CLOEXEC);
    if (said < 0) return output;
    Child child;
    child.args = args;
    child.searchPath = true;
    child.out = {StreamKind::DESCRIPTOR, said};
    // Errors go to the same descriptor as the output, so one text holds both; slurmJobsInUse needs
    // that to find squeue's complaint about unknown job ids.
    child.err = withErrors ? ChildStream{StreamKind::DESCRIPTOR, said} : ChildStream{StreamKind::NUL};
    if (!startChild(child)) {
        (void)finishChild(child);
        output.ran = true;
        // A child ended by a signal has no exit status and gets -1, which no exit status equals,
        // so callers that test for 0 take it as a failure.
        output.status = child.status >= 0 && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
        // The child's writing left the offset of the shared open file at its end; reading has to
        // begin at 0 again.
        lseek(said, 0, SEEK_SET);
        (void)readAll(said, output.text);
    }
    close(said);
    return output;
}

// A jobs file that cannot be read, as before the first submission, gives no ids and no problem,
// which callers take as no last submission.
SlurmJobs readSlurmJobs(const std::string& dir)
{
    std::string text;
    if (readTextFile(dir + "/" + SLURM_JOBS_FILE, text)) return {};
    return parseSlurmJobs(text);
}

// The last submission's tasks that Slurm ended for memory, where it
// recorded what they asked for.
std::vector<std::string> lastOutOfMemory(const SlurmJobs& last)
{
    // With no memory on record there is no figure to raise, so squeue is not asked at all.
    if (last.ids.empty() || last.memMib == 0) return {};
    // "-t all" is needed because squeue otherwise leaves out jobs that have ended, and those are
    // the ones looked for. "%i %T" prints the task's id and its state, the two words
    // outOfMemoryTasks reads.
    const CommandOutput squeue = runForOutput({"squeue", "-h", "-t", "all", "-j", joined(last.ids, ","), "-o", "%i %T"},
                                              false);
    // A squeue that is missing or fails counts as no task out of memory: the ask then rests on the
    // memory model alone, and the submission goes on.
    return squeue.ran && squeue.status == 0 ? outOfMemoryTasks(squeue.text) : std::vector<std::string>{};
}

// The cluster's nodes (sinfo), each once, by name.
std::vector<std::string> clusterNodes()
{
    // sinfo -N names a node once for each partition it is in. The repeats have to go, because
    // leaveOutNodes compares the number of nodes with the number left out; sorting first brings
    // them together, as std::unique drops only neighbours.
    std::vector<std::string> nodes = wordsOf(runForOutput({"sinfo", "-h", "-N", "-o", "%N"}, false).text);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

// Says the noted nodes of the cluster that the tasks leave out, into
// `said`, and refuses where they are all its nodes; their sbatch option.
FarmProblem leaveOutNodes(const FarmRun& run, const std::vector<std::string>& noted, SlurmPreparation& preparation)
{
    const std::vector<std::string> nodes = clusterNodes();
    std::string all;
    for (const std::string& node : nodes) all += node + "\n";
    const std::vector<std::string> left = nodesToLeaveOut(noted, all);
    // Also the way out when sinfo gave nothing: with no known nodes none of the noted ones match,
    // and the submission goes on without an exclusion.
    if (left.empty()) return {};
    // Said before the refusal below, so the user reads which nodes they were even when nothing is
    // submitted.
    preparation.said += farmLine(run, "leaving out " + joined(left, ", ") + ": they make otherwise than the folder's "
                                      "renderer (" + run.dir + "/" + leftOutFolderName(run.size) + "/)");
    // With three nodes in the cluster, two left out still leave one to render, while three would
    // leave an array that no node may run.
    if (left.size() >= nodes.size())
        return {"every node of the cluster makes otherwise than the folder's renderer (" + run.dir + "/" +
                rendererFileName(run.size) + "): nothing is submitted; remove that file to fix the renderer again "
                "from these nodes"};
    preparation.arrayOptions.push_back("--exclude=" + joined(left, ","));
    return {};
}

// Keeps the order of the ranges, because a task finds its own by its index in this list;
// readRanges takes the words apart again.
std::string rangesText(const std::vector<FrameRange>& ranges)
{
    std::vector<std::string> words;
    for (const FrameRange& range : ranges)
        words.push_back(frameRangeText(range));
    return joined(words, " ");
}

Problem readYesNo(const TextField& field, bool& value)
{
    // Anything else, "Yes" or an empty value included, is a problem rather than a silent no, and
    // leaves `value` as it was.
    if (field.value != "yes" && field.value != "no")
        return Problem{"its " + field.name + " is neither yes nor no: " + shownText(field.value)};
    value = field.value == "yes";
    return {};
}

// The ranges of the tasks, "FIRST-LAST" a word.
Problem readRanges(const std::string& text, std::vector<FrameRange>& ranges)
{
    for (const std::string& word : wordsOf(text)) {
        // The range is parsed in place at the end of the list, so a bad word leaves an unfinished
        // one there. That does no harm, since parseSlurmTask drops its whole copy on a problem.
        ranges.push_back({});
        if (Problem problem = parseFrameRange(word.c_str(), ranges.back())) return problem;
    }
    // An empty text gives no ranges and no problem: it is what slurmTaskText writes when nothing
    // is left to render.
    return {};
}

// A field of a task file read into the task.
Problem readTaskField(const TextField& field, SlurmTask& task)
{
    // The four text fields are taken as they stand and fall through to the end; the others return
    // what their parser says, so its problem reaches parseSlurmTask.
    if (field.name == "program") task.run.name = field.value;
    if (field.name == "hosts bin") task.run.hostsBin = field.value;
    if (field.name == "again") task.run.again = field.value;
    if (field.name == "mem") task.memAsk = field.value;
    if (field.name == "size") return parseFrameSize(field.value.c_str(), task.run.size);
    if (field.name == "frames") return parseFrameRange(field.value.c_str(), task.run.frames);
    if (field.name == "web") return readYesNo(field, task.run.web);
    if (field.name == "video only") return readYesNo(field, task.run.videoOnly);
    if (field.name == "planned") return parseWholeNumber(field.value.c_str(), 1, 7293, task.planned);
    if (field.name == "ranges") return readRanges(field.value, task.ranges);
    return {};
}

}  // namespace

SlurmAsk slurmTaskAsk(const FrameSize& size, bool web, int cpus, int afterOomMib)
{
    // The plan of a segment on its CPUs with as much memory as it needs.
    MachineReading task;
    // A count of zero or less is taken as one CPU, and the ask returned carries that corrected
    // count.
    task.cores = cpus > 0 ? cpus : 1;
    task.memory = UINT64_MAX;
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    const RunPlan plan = planRun(task, needs);
    // Rounds up to whole MiB, so that the ask is never below the need: 1048577 bytes give 2 MiB,
    // where a plain shift would give 1.
    SlurmAsk ask{task.cores, (plan.needed + (uint64_t(1) << 20) - 1) >> 20};
    // The model fell short of what a task held: more than the last ask.
    if (afterOomMib > 0) ask.mib = std::max(ask.mib, uint64_t(afterOomMib) * 3 / 2);
    // After a last ask of 1424 MiB this one is at least 2136; where the model now says more, the
    // model's figure stands.
    return ask;
}

std::string slurmAskText(const SlurmAsk& ask)
{
    return "--cpus-per-task=" + std::to_string(ask.cpus) + " --mem=" + std::to_string(ask.mib) + "M";
}

SlurmJobs parseSlurmJobs(const std::string& text)
{
    SlurmJobs jobs;
    // With no line end `end` is npos, and the whole text is taken as the line of ids.
    const size_t end = text.find('\n');
    jobs.ids = wordsOf(text.substr(0, end));
    for (const std::string& id : jobs.ids)
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            // Only digits pass, so an array task's "41_3" counts as damage. The ids already read
            // are dropped too, so that nobody asks squeue about half a list and takes the answer
            // for the whole.
            jobs.problem = Problem{"it holds no job id but " + shownText(id)};
            jobs.ids.clear();
            return jobs;
        }
    // Without the test, npos + 1 would wrap to 0 and the first line would be read again as the
    // second.
    const std::string second = end == std::string::npos ? "" : text.substr(end + 1);
    const std::vector<std::string> mem = wordsOf(second.substr(0, second.find('\n')));
    // What the tasks asked for, where the line is "--mem=MM".
    const bool asked = mem.size() == 1 && mem[0].size() > 7 && mem[0].compare(0, 6, "--mem=") == 0 && mem[0].back() == 'M';
    // Cuts the six characters of "--mem=" and the closing M: "--mem=1424M" has 11 characters, so 4
    // are taken from position 6, "1424". A line that does not fit gives 0, which costs only the
    // raise after a task ran out of memory; the ids stay good.
    if (!asked || parseWholeNumber(mem[0].substr(6, mem[0].size() - 7).c_str(), 1, 1 << 24, jobs.memMib))
        jobs.memMib = 0;
    return jobs;
}

// With no memory asked for, the second line is empty, and parseSlurmJobs reads it back as 0.
std::string slurmJobsText(const std::vector<std::string>& ids, const std::string& memAsk)
{
    return joined(ids, " ") + "\n" + memAsk + "\n";
}

FarmProblem slurmJobsInUse(const FarmRun& run, const std::vector<std::string>& ids, const CommandOutput& squeue)
{
    const std::string list = joined(ids, ",");
    // Without squeue the jobs may still be running, so not knowing is a refusal too.
    if (!squeue.ran)
        return {run.dir + " holds the Slurm jobs " + list + " (" + SLURM_JOBS_FILE +
                ") and squeue is missing to tell whether they are over"};
    std::string said = withoutTrailingLineEnds(squeue.text);
    if (squeue.status != 0) {
        // squeue forgets finished jobs after a while, and says so of them.
        if (said.find("Invalid job id") != std::string::npos) return {};
        // Puts an answer of several lines onto one, to fit the message.
        std::replace(said.begin(), said.end(), '\n', ' ');
        return {"cannot ask squeue about the Slurm jobs " + list + " of " + run.dir + ": " + said};
    }
    // Asked without "-t", squeue lists only jobs that are not over, so an empty answer with status
    // 0 means that none is left.
    if (said.empty()) return {};
    return {run.dir + " is in use by the Slurm jobs " + list + ", queued or running (squeue -j " + list +
            "); run this once they are over, or scancel them"};
}

std::vector<std::string> outOfMemoryTasks(const std::string& squeueText)
{
    std::vector<std::string> tasks;
    std::istringstream lines(squeueText);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = wordsOf(line);
        // The count is tested first because an empty line has no second word. "41_3 OUT_OF_MEMORY"
        // adds "41_3"; other states are passed over.
        if (words.size() >= 2 && words[1] == "OUT_OF_MEMORY") tasks.push_back(words[0]);
    }
    return tasks;
}

// Names must match exactly. Noted hosts that sinfo does not list are dropped, as excluding them
// from this cluster's array would mean nothing.
std::vector<std::string> nodesToLeaveOut(const std::vector<std::string>& noted, const std::string& sinfoText)
{
    const std::vector<std::string> nodes = wordsOf(sinfoText);
    std::vector<std::string> left;
    for (const std::string& node : noted)
        if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) left.push_back(node);
    return left;
}

std::string slurmTaskText(const SlurmTask& task)
{
    // The run's `dir` and `programs` are not written; whoever reads the file back supplies them.
    const FarmRun& run = task.run;
    return recordTextOf(TASK_LINE, {{"program", run.name},
                                    {"hosts bin", run.hostsBin},
                                    {"size", run.size.text()},
                                    {"frames", frameRangeText(run.frames)},
                                    {"web", run.web ? "yes" : "no"},
                                    {"video only", run.videoOnly ? "yes" : "no"},
                                    {"again", run.again},
                                    {"planned", std::to_string(task.planned)},
                                    {"mem", task.memAsk},
                                    {"ranges", rangesText(task.ranges)}});
}

// `task` goes in as well as out: its run's `dir` and `programs` are kept and the rest is replaced,
// or nothing changes on a problem.
Problem parseSlurmTask(const std::string& text, SlurmTask& task)
{
    const RecordReading reading = readRecordText(text, TASK_LINE, "farm's task file", TASK_FIELDS);
    if (reading.problem) return reading.problem;
    for (const char* name : TASK_FIELDS)
        if (Problem problem = missingField(findField(reading.fields, name), name)) return problem;
    SlurmTask read;
    // A problem whose text already begins with "line " is passed on as it is; the others go
    // through fieldProblem together with their field.
    for (const TextField& field : reading.fields)
        if (Problem problem = readTaskField(field, read))
            return problem.what.compare(0, 5, "line ") == 0 ? problem : fieldProblem(field, problem.what);
    // Taken over before the assignment, which would otherwise blank both, as the file does not
    // hold them.
    read.run.dir = task.run.dir;
    read.run.programs = task.run.programs;
    task = read;
    return {};
}

// `dir` only finds the file; it is not stored, so the caller has to set task.run.dir itself.
Problem readSlurmTask(const std::string& dir, SlurmTask& task)
{
    const std::string file = dir + "/" + SLURM_TASK_FILE;
    std::string text;
    if (Problem problem = readTextFile(file, text)) return Problem{"cannot read " + file + ": " + problem.what};
    if (Problem problem = parseSlurmTask(text, task)) return Problem{inRecordFile(file, problem)};
    return {};
}

FarmProblem refuseWhileSlurmRuns(const FarmRun& run)
{
    const SlurmJobs last = readSlurmJobs(run.dir);
    // Which jobs the last submission made cannot be told: refused until
    // someone who knows removes the file.
    if (last.problem)
        return {run.dir + "/" + SLURM_JOBS_FILE + " is damaged (" + last.problem.what +
                "): remove it once the jobs of the last submission are over"};
    if (last.ids.empty()) return {};
    // Standard error is kept here, unlike in lastOutOfMemory, because slurmJobsInUse judges a
    // failure by what squeue says of it.
    return slurmJobsInUse(run, last.ids, runForOutput({"squeue", "-h", "-o", "%i", "-j", joined(last.ids, ",")}, true));
}

SlurmPreparation prepareSlurm(const FarmRun& run)
{
    SlurmPreparation preparation;
    // The steps below follow one pattern: store the outcome in `problem` and stop at the first
    // that holds one, returning what `said` has gathered so far.
    if ((preparation.problem = refuseWhileSlurmRuns(run))) return preparation;
    // Past the refusal, so a damaged file has been ruled out and the last jobs, if any, are over.
    const SlurmJobs last = readSlurmJobs(run.dir);
    const std::vector<std::string> outOfMemory = lastOutOfMemory(last);
    if ((preparation.problem = writeFarmPlan(run))) return preparation;
    const FarmTodo todo = farmTodo(run);
    if ((preparation.problem = todo.problem)) return preparation;
    if ((preparation.problem = leaveOutNodes(run, todo.leftOut, preparation))) return preparation;
    SlurmTask task{run, todo.ranges, todo.planned, ""};
    if (!todo.ranges.empty()) {
        // One CPU a task, and the memory a segment needs on it; more where
        // Slurm ended a task of the last submission for memory.
        const SlurmAsk ask = slurmTaskAsk(run.size, run.web, 1, outOfMemory.empty() ? 0 : last.memMib);
        // Kept in the task as well as in the options, since recordSubmission copies it into the
        // jobs file. Tasks that keep running out thus climb from 1424 to 2136 to 3204 MiB over
        // three submissions.
        task.memAsk = "--mem=" + std::to_string(ask.mib) + "M";
        if (!outOfMemory.empty())
            preparation.said += farmLine(run, "the last submission's task " + joined(outOfMemory, ", ") +
                                                  " was ended for memory by Slurm (OUT_OF_MEMORY) with --mem=" +
                                                  std::to_string(last.memMib) + "M: this one asks for " +
                                                  std::to_string(ask.mib) + "M");
        // Goes in front of a possible --exclude. Slurm's array bounds include both ends and the
        // index picks the range, so five ranges give "0-4"; the test for no ranges above keeps
        // size() - 1 from wrapping.
        preparation.arrayOptions.insert(preparation.arrayOptions.begin(),
                                        {"--cpus-per-task=" + std::to_string(ask.cpus), task.memAsk,
                                         "--array=0-" + std::to_string(todo.ranges.size() - 1)});
    } else {
        preparation.arrayOptions.clear();   // no array to exclude nodes from
    }
    // Written even with no ranges, because the join still reads the run's settings from it. Coming
    // last, it leaves the earlier task file alone when a step above refuses.
    if (Problem problem = writeFileInPlace(run.dir, SLURM_TASK_FILE, slurmTaskText(task), "an unfinished task file"))
        preparation.problem = {"cannot write " + run.dir + "/" + SLURM_TASK_FILE + ": " + problem.what, true};
    return preparation;
}

SlurmSubmitted recordSubmission(const SlurmTask& task, const std::vector<std::string>& ids)
{
    SlurmSubmitted submitted;
    const FarmRun& run = task.run;
    // The array's id where it renders any, the sound's unless --video-only,
    // then the join's.
    const bool array = !task.ranges.empty(), sound = !run.videoOnly;
    // One id for the join, plus one each for the array and the sound where there are such jobs:
    // three for a usual run, one for a video-only run with nothing left to render.
    if (ids.size() != size_t(array) + size_t(sound) + 1) {
        submitted.problem = {std::string("give the ") + (array ? "array job's id, " : "") +
                                 (sound ? "the sound job's id, " : "") + "the join job's",
                             false, EXIT_WRONG_ARGUMENTS};
        return submitted;
    }
    // The jobs are already with Slurm by now. This file is how the next submission learns of them,
    // so a failure to write it is reported in place of the usual lines.
    if (Problem problem = writeFileInPlace(run.dir, SLURM_JOBS_FILE, slurmJobsText(ids, task.memAsk),
                                           "an unfinished list of Slurm jobs")) {
        submitted.problem = {"cannot write " + run.dir + "/" + SLURM_JOBS_FILE + ": " + problem.what, true};
        return submitted;
    }
    const std::string planned = std::to_string(task.planned), size = run.size.text(), join = ids.back();
    // The sound's id comes after the array's where there is one: `array` as a number gives index 1
    // then, and 0 otherwise.
    const std::string soundJob = sound ? "the movie's sound: job " + ids[size_t(array)] + "; " : "";
    if (task.ranges.empty()) {
        submitted.said = farmLine(run, "the " + planned + " segments of " + size + " are done; " + soundJob +
                                           "join and movie: job " + join);
    } else {
        submitted.said = farmLine(run, std::to_string(task.ranges.size()) + " of " + planned + " segments of " + size +
                                           " to render: array job " + ids[0] + "; " + soundJob +
                                           "join and movie: job " + join) +
                         farmLine(run, "if a segment fails, Slurm cancels the join job: then run the same command "
                                       "again, and it submits only the segments left");
    }
    submitted.said += farmLine(run, "squeue -j " + joined(ids, ",") + " shows them; " + run.dir +
                                        "/slurm-*.out holds what each said");
    return submitted;
}
