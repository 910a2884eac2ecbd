/*
 * Finds out which hosts of a farm can share a rendering, and how many segments each takes at a
 * time. layOutProbes gives each host line a numbered folder with the check's command; when the
 * commands have run, readHostProbe gathers what a folder holds and readHostAnswer turns exit
 * status and output into a standing with its reason. chooseFixer then picks the host to fix the
 * renderer where the folder has none, and checkHosts makes the table, the messages and the plans
 * from it all. The standing steers every later step: hosts that are not LIKE are shown with their
 * reason but get no work.
 */
#include "farm_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "encoder_threads.h"
#include "program_options.h"
#include "whole_files.h"

namespace {

// The check's answers, as mirasynth-segment --check prints them.
constexpr const char* ANSWER_NAMES[] = {
    "host", "program", "cores", "cores from", "memory", "memory from", "slots", "slots fit", "slots that fit",
    "segment workers", "segment threads", "segment needs", "renderer", "fingerprint", "kind", "folder", "why", "fixed",
};
// They come without a first line of their own; the reader is given one.
constexpr const char* ANSWERS_LINE = "mirasynth host check";

// The last line of `text`, as a shell's "$(tail -n 1 FILE)" gives it.
std::string lastLineOf(std::string text)
{
    // Takes off one newline: "a\nb\n" gives "b", while "a\n\n" gives an empty line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t end = text.rfind('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

// The first line, as "$(head -n 1 FILE)" gives it.
std::string firstLineOf(const std::string& text)
{
    // Without a newline, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

// The Problem of the answers, its line counted without the reader's first
// line: "line 3: ..." for the third line of the check's output.
std::string answersProblem(const Problem& problem)
{
    int line = 0;
    char rest[2] = {};
    if (std::sscanf(problem.what.c_str(), "line %d%1[:]", &line, rest) != 2) return problem.what;
    return "line " + std::to_string(line - 1) + problem.what.substr(problem.what.find(':'));
}

// The answer `name` as a whole number from 1 to `high` into `value`.
Problem numberAnswer(const HostAnswer& host, const char* name, long high, int& value)
{
    // Looked up and tested before its value is used, as an answer can be absent.
    const TextField* field = findField(host.fields, name);
    if (Problem problem = missingField(field, name)) return problem;
    if (Problem problem = parseWholeNumber(field->value.c_str(), 1, high, value))
        return fieldProblem(*field, std::string("its ") + name + " are " + problem.what);
    return {};
}

// Reads the answers of a check that ended well (or found the host unlike):
// every answer the farm goes by must be there, in its form.
Problem readAnswers(const std::string& out, HostAnswer& host)
{
    // The line put in front moves the answers down by one, which answersProblem takes back.
    RecordReading reading = readRecordText(std::string(ANSWERS_LINE) + "\n" + out, ANSWERS_LINE, "check's answers",
                                           ANSWER_NAMES);
    if (reading.problem) return Problem{answersProblem(reading.problem)};
    host.fields = reading.fields;
    // These need only be there; the numbers are read below. Other answers, such as "cores" or
    // "memory", may be missing and then show as empty.
    for (const char* name : {"host", "program", "fingerprint", "kind", "folder"})
        if (Problem problem = missingField(findField(host.fields, name), name)) return problem;
    // Kept apart from host.slots, which may already hold the count from the host's line.
    int slots = 0, needs = 0;
    if (Problem problem = numberAnswer(host, "slots", 1024, slots)) return problem;
    if (Problem problem = numberAnswer(host, "segment workers", 1024, host.workers)) return problem;
    if (Problem problem = numberAnswer(host, "segment threads", MAX_ENCODER_THREADS, host.threads)) return problem;
    const TextField* needed = findField(host.fields, "segment needs");
    if (Problem problem = missingField(needed, "segment needs")) return problem;
    // Building the answer again from its first word tests the rest of it: "512 MiB" comes out the
    // same, while "512", "512 GiB" or one with two spaces does not.
    const std::string mib = needed->value.substr(0, needed->value.find(' '));
    if (needed->value != mib + " MiB" || parseWholeNumber(mib.c_str(), 0, 1 << 30, needs))
        return fieldProblem(*needed, "its segment needs are no MiB: " + shownText(needed->value));
    host.needsMib = uint64_t(needs);
    // A count given in the host's line goes before the host's own answer.
    if (host.count == 0) host.slots = slots;
    return {};
}

// A row of the table: its columns as the farm has always printed them.
std::string tableRow(const char* standing, const std::string& host, const std::string& cores,
                     const std::string& slots, const std::string& threads, const std::string& fingerprint,
                     const std::string& version, const std::string& line, bool heading = false)
{
    // The rows cut the fingerprint to 12 characters; longer values in the other columns are not
    // cut and push the rest of the row to the right.
    const char* format = heading ? "  %-11s  %-16s  %5s  %5s  %7s  %-12s  %-34s  " :
                                   "  %-11s  %-16s  %5s  %5s  %7s  %-12.12s  %-34s  ";
    auto print = [&](char* into, size_t room) {
        return std::snprintf(into, room, format, standing, host.c_str(), cores.c_str(), slots.c_str(),
                             threads.c_str(), fingerprint.c_str(), version.c_str());
    };
    // The first call writes nothing and returns the length needed; the second fills the string,
    // its closing zero falling on the string's own terminator, hence the + 1.
    std::string row(size_t(print(nullptr, 0)), ' ');
    print(row.data(), row.size() + 1);
    return row + line + "\n";
}

// The count of the line shows even for a host that gave no answers.
std::string slotsColumn(const HostAnswer& host)
{
    return host.count > 0 ? std::to_string(host.count) : answerOf(host, "slots");
}

std::string hostRow(const HostAnswer& host)
{
    std::string version = answerOf(host, "program");
    // rfind from position 0 tests for the prefix, so the column shows the version alone; any other
    // text is shown whole.
    if (version.rfind("mirasynth-segment ", 0) == 0) version.erase(0, std::strlen("mirasynth-segment "));
    return tableRow(hostStandingText(host.standing), answerOf(host, "host"), answerOf(host, "cores"),
                    slotsColumn(host), answerOf(host, "segment threads"), answerOf(host, "fingerprint"), version,
                    host.line);
}

// The line above the table.
std::string tableHeading(const FarmRun& run, const HostAnswer* fixer, const RendererRecord* folder)
{
    const std::string at = "the hosts at " + run.size.text();
    // A fixer goes before `folder`: while one is named, the folder has no renderer to compare
    // with.
    if (fixer)
        return farmLine(run, at + "; " + run.dir + " has no renderer yet: the first segment would fix that of " +
                                 answerOf(*fixer, "host") + ", the kind of host with the most job slots");
    if (folder)
        return farmLine(run, at + ", against the folder's renderer " + folder->fingerprint.substr(0, 12) +
                                 " (fixed by " + folder->host + "):");
    return farmLine(run, at + ":");
}

// Where the folder has no renderer yet, the hosts that answered are judged
// against the host that would fix it.
void judgeAgainstFixer(std::vector<HostAnswer>& hosts, int fixedBy)
{
    // Only hosts still LIKE are judged again, so the others keep their own reason, and the fixer,
    // being of its own kind, stays LIKE.
    const std::string kind = answerOf(hosts[size_t(fixedBy)], "kind"), fixer = answerOf(hosts[size_t(fixedBy)], "host");
    for (HostAnswer& host : hosts)
        if (host.standing == HostStanding::LIKE && answerOf(host, "kind") != kind) {
            host.standing = HostStanding::UNLIKE;
            host.why = "it makes otherwise than " + fixer + ", whose renderer the first segment would fix";
        }
}

// The line said of a like host whose count is more than fits there.
std::string overfullLine(const HostAnswer& host)
{
    return host.line + ": its " + std::to_string(host.slots) + " segments at a time need more memory than it may use (" +
           answerOf(host, "memory") + ", " + answerOf(host, "memory from") + "); " + answerOf(host, "slots that fit") +
           " would fit";
}

}  // namespace

const char* hostStandingText(HostStanding standing)
{
    // Without a default, a compiler can warn of a standing added later and not handled here.
    switch (standing) {
    case HostStanding::LIKE: return "like";
    case HostStanding::UNLIKE: return "unlike";
    case HostStanding::UNREACHABLE: return "unreachable";
    case HostStanding::MISSING: return "missing";
    case HostStanding::OLDER: return "older";
    case HostStanding::FAILED: break;
    }
    return "failed";
}

// An absent answer and an empty one look the same to the caller; where that matters, findField
// must be asked instead.
std::string answerOf(const HostAnswer& host, const char* name)
{
    const TextField* field = findField(host.fields, name);
    return field ? field->value : "";
}

// "8/render1" gives 8. A line without a count gives 0, as do "8" with no slash, "0/render1" and a
// count above 1 << 20.
int lineCount(const std::string& line)
{
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || line[digits] != '/') return 0;
    int count = 0;
    return parseWholeNumber(line.substr(0, digits).c_str(), 1, 1 << 20, count) ? 0 : count;
}

// The front is taken off only where lineCount accepts it: "8/render1" gives "render1", while
// "0/render1" stays whole.
std::string lineLogin(const std::string& line)
{
    return lineCount(line) > 0 ? line.substr(line.find('/') + 1) : line;
}

HostAnswer readHostAnswer(const HostProbe& probe)
{
    HostAnswer host;
    host.line = probe.line;
    // Stands as the slots too, until readAnswers puts the host's own number in where the line gave
    // none.
    host.count = host.slots = lineCount(probe.line);
    // A status that no ending lists, such as the -1 of an unreadable one, leaves the standing
    // HostAnswer starts with.
    for (const HostEnding& ending : HOST_ENDINGS)
        if (ending.status == probe.status) host.standing = ending.standing;
    const std::string last = lastLineOf(probe.err);
    switch (host.standing) {
    case HostStanding::LIKE:
    case HostStanding::UNLIKE:
        // An UNLIKE host's answers are read as well, for its row and its reason. Where they cannot
        // be used the host becomes FAILED, though fields already read stay and still show in the
        // table.
        if (Problem problem = readAnswers(probe.out, host)) {
            host.standing = HostStanding::FAILED;
            host.why = "its answers to the check cannot be read: " + problem.what;
        } else if (host.standing == HostStanding::UNLIKE) {
            host.why = "it makes otherwise than the folder's renderer: " + answerOf(host, "why");
        }
        break;
    case HostStanding::UNREACHABLE: host.why = "SSH cannot reach it: " + last; break;
    case HostStanding::MISSING: host.why = "it has no mirasynth-segment (" + last + ")"; break;
    case HostStanding::OLDER:
        host.why = "its mirasynth-segment has no --check (an earlier version): " + firstLineOf(probe.err);
        break;
    case HostStanding::FAILED: host.why = last; break;
    }
    return host;
}

std::vector<std::string> hostsFileLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // The last line may lack its newline: find then gives npos, the end becomes the text's
        // size, and the step past it ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The comment is cut before the test for blanks, so a line holding only a comment is
        // dropped too.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r\v\f") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Stops at the first number that is missing, so it relies on layOutProbes numbering from 0 without
// a gap. The place in this list is the place of the host's line.
std::vector<std::string> probeFolders(const std::string& work)
{
    std::vector<std::string> folders;
    struct stat info;
    for (int k = 0; stat((work + "/" + std::to_string(k)).c_str(), &info) == 0; ++k)
        folders.push_back(work + "/" + std::to_string(k));
    return folders;
}

Problem layOutProbes(const FarmRun& run, const std::vector<std::string>& lines, const std::string& work)
{
    // The work folder may be there already, but a numbered folder may not: its mkdir below fails
    // then, so a new check doesn't mix with the answers of an old one.
    if (mkdir(work.c_str(), 0700) != 0 && errno != EEXIST)
        return Problem{"cannot make " + work + ": " + std::strerror(errno)};
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string folder = work + "/" + std::to_string(k);
        if (mkdir(folder.c_str(), 0700) != 0) return Problem{"cannot make " + folder + ": " + std::strerror(errno)};
        std::string command;
        // Each word ends in a zero byte, which no argument can contain, so spaces, quotes and
        // newlines within words need no escaping.
        for (const std::string& word : checkCommand(run, lineCount(lines[k]))) command += word + '\0';
        for (const auto& [name, text] : {std::pair{"line", lines[k] + "\n"}, std::pair{"command", command}})
            if (Problem problem = writeFileInPlace(folder, name, text, "an unfinished answer of a host"))
                return Problem{"cannot write " + folder + "/" + name + ": " + problem.what};
    }
    return {};
}

// A file that cannot be read leaves its part of the probe as it was. Without a joblog the status
// keeps its starting value, and readHostAnswer judges by that.
HostProbe readHostProbe(const std::string& folder)
{
    HostProbe probe;
    std::string joblog;
    (void)readTextFile(folder + "/line", probe.line);
    // Takes back the newline that layOutProbes wrote after the line.
    if (!probe.line.empty() && probe.line.back() == '\n') probe.line.pop_back();
    (void)readTextFile(folder + "/out", probe.out);
    (void)readTextFile(folder + "/err", probe.err);
    if (readTextFile(folder + "/joblog", joblog)) return probe;
    // The job's line, after the heading: its seventh column is Exitval.
    const size_t job = joblog.find('\n');
    // Starts at the newline that ends the heading and steps over six tabs, the sixth standing
    // right before the seventh column. If a newline or a tab is missing, `column` is npos and the
    // status is left alone.
    size_t column = job;
    for (int k = 0; k < 6 && column != std::string::npos; ++k) column = joblog.find('\t', column + 1);
    if (column == std::string::npos) return probe;
    // `column` is the tab itself, hence the - 1 in the length; if nothing follows the value,
    // substr stops at the end of the text.
    const std::string exitval = joblog.substr(column + 1, joblog.find_first_of("\t\n", column + 1) - column - 1);
    // -1 lies outside the range of exit statuses, so it cannot be mistaken for one.
    if (parseWholeNumber(exitval.c_str(), 0, 255, probe.status)) probe.status = -1;
    return probe;
}

FarmProblem fixProblem(const HostProbe& probe)
{
    if (probe.status == EXIT_DONE) return {};
    return {"cannot fix the folder's renderer on " + probe.line + ": " + lastLineOf(probe.err)};
}

// Gives the first host of the kind with the most job slots in all, or -1 where no host is LIKE or
// one of them finds the folder's renderer already fixed.
int chooseFixer(const std::vector<HostAnswer>& hosts)
{
    // The job slots of each kind, counted at the first host of the kind.
    std::vector<int> slotsOfKind(hosts.size(), 0);
    for (size_t k = 0; k < hosts.size(); ++k) {
        if (hosts[k].standing != HostStanding::LIKE) continue;
        if (answerOf(hosts[k], "folder") != "unfixed") return -1;
        size_t first = 0;
        // Ends at k at the latest, as that host is LIKE and of its own kind.
        while (hosts[first].standing != HostStanding::LIKE || answerOf(hosts[first], "kind") != answerOf(hosts[k], "kind"))
            ++first;
        // With 8 slots of kind A, 12 of B and 8 more of A, the sums are 16, 12 and 0, so the first
        // host is chosen although the second alone has more slots.
        slotsOfKind[first] += hosts[k].slots;
    }
    int best = -1;
    // Strictly more is asked, so the earlier kind wins a tie, and a host with a sum of 0 is not
    // chosen.
    for (size_t k = 0; k < hosts.size(); ++k)
        if (slotsOfKind[k] > (best < 0 ? 0 : slotsOfKind[size_t(best)])) best = int(k);
    return best;
}

// `hosts` is a copy, so the standings changed here stay out of the caller's list. `fixedBy` is an
// index into it, or negative for none; `folder` may be null.
HostCheck checkHosts(const FarmRun& run, std::vector<HostAnswer> hosts, int fixedBy, const RendererRecord* folder)
{
    HostCheck check;
    // Comes before the table and the plans, which both go by the standings it changes.
    if (fixedBy >= 0) judgeAgainstFixer(hosts, fixedBy);
    check.text = tableHeading(run, fixedBy >= 0 ? &hosts[size_t(fixedBy)] : nullptr, folder);
    check.text += tableRow("STANDING", "HOST", "CORES", "SLOTS", "THREADS", "FINGERPRINT", "VERSION", "LOGIN", true);
    std::string leftOut, overfull;
    int slots = 0;
    for (const HostAnswer& host : hosts) {
        check.text += hostRow(host);
        if (host.standing != HostStanding::LIKE) {
            // Empty for a host that could not be reached or gave no answers; its line alone names
            // it then.
            const std::string name = answerOf(host, "host");
            leftOut += farmLine(run, "left out: " + host.line + (name.empty() ? "" : " (host " + name + ")") + ": " +
                                         host.why);
            continue;
        }
        // The slots are written out even where the host's line gave none: "render1" with 6 slots
        // of its own becomes "6/render1".
        check.likeLines += std::to_string(host.slots) + "/" + lineLogin(host.line) + "\n";
        check.plans.push_back({host.slots, host.workers, host.threads, lineLogin(host.line)});
        // Only a warning: the host is already in the plans, with all its slots.
        if (answerOf(host, "slots fit") == "no") overfull += farmLine(run, "too many slots: " + overfullLine(host));
        // The largest need of any like host, so that one figure serves for them all.
        check.memfreeMib = std::max(check.memfreeMib, host.needsMib);
        slots += host.slots;
    }
    check.text += leftOut + overfull;
    // The text made so far is returned with the Problem, so the table can still show why each host
    // was left out.
    if (check.plans.empty()) {
        check.problem = {"no host makes like the folder's renderer (" + run.dir + "/" + rendererFileName(run.size) +
                         "): nothing is rendered; add such hosts, or remove that file to fix the renderer again from "
                         "the hosts at hand"};
        return check;
    }
    check.text += farmLine(run, std::to_string(check.plans.size()) + " of " + std::to_string(hosts.size()) +
                                    " hosts make like it, with " + std::to_string(slots) + " job slot" +
                                    (slots == 1 ? "" : "s"));
    return check;
}
