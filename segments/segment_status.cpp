/*
 * Gathers how far a capture in segments has come and prints it as text or as JSON. The ranges come
 * from the folder's plan file or, without one, from the names of the segment files with the gaps
 * between them filled in. Each range is then judged, and one pass over the judgements sums costs,
 * times and counts, also by host. folderStatus has to fill the FolderStatus first; both printers
 * only read it and share one estimate of the time left, so their figures agree.
 */
#include "segment_status.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "frame_clock.h"
#include "frame_costs.h"
#include "record_text.h"
#include "segment_files.h"

namespace {

// The ranges of the plan file at `path` within `frames`; false if there is
// none. The Problem says why one that is there cannot be read.
Problem readPlan(const std::string& path, const FrameRange& frames, std::vector<FrameRange>& ranges, bool& found)
{
    std::string text;
    found = false;
    // Only a plan that does not exist counts as none. If access fails for another reason, the read
    // below is still tried and its failure reported, instead of falling back to the segment files.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return {};
    if (Problem problem = readTextFile(path, text)) return Problem{"cannot read " + path + ": " + problem.what};
    found = true;
    std::vector<FrameRange> all;
    if (Problem problem = parsePlan(text, all)) return Problem{"cannot read " + inRecordFile(path, problem)};
    // A range that reaches over an edge of `frames` is dropped whole, not clipped: for frames 0 to
    // 999, a planned 600-1199 is left out.
    for (const FrameRange& range : all)
        if (range.first >= frames.first && range.last <= frames.last) ranges.push_back(range);
    return {};
}

// A frame of a plan's line as mirasynth-plan writes it: digits only, at
// most four of them and no 0 before others, a frame of the capture.
bool readPlanFrame(const std::string& text, int& frame)
{
    // These tests also keep std::stoi from throwing on text that is no number or is too large. "0"
    // passes, "07" and "12345" do not.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
        (text[0] == '0' && text.size() > 1))
        return false;
    frame = std::stoi(text);
    return frame < CAPTURE_FRAME_COUNT;
}

// The ranges of the segment files of `stream` in `dir` within `frames`, and between
// them those that no file holds.
Problem rangesOfFiles(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                      std::vector<FrameRange>& ranges)
{
    std::vector<Segment> named;
    if (Problem problem = namedSegments(dir, size, stream, named)) return problem;
    std::sort(named.begin(), named.end(),
              [](const Segment& a, const Segment& b) { return a.frames.first < b.frames.first; });
    // The first frame not yet covered; the walk relies on the sorting above. For frames 0 to 999
    // with files 0-299 and 600-899, it yields 0-299, the gap 300-599, 600-899 and the gap 900-999.
    int next = frames.first;
    for (const Segment& segment : named) {
        // Skips a file that overlaps one already taken or reaches outside `frames`. Frames that it
        // alone holds then come out as a gap: after 0-299, a file 200-499 is passed over and 300
        // onwards counts as not held.
        if (segment.frames.first < next || segment.frames.last > frames.last) continue;
        if (segment.frames.first > next) ranges.push_back({next, segment.frames.first - 1});
        ranges.push_back(segment.frames);
        next = segment.frames.last + 1;
    }
    // With no file taken, `next` is still the first frame, and all of `frames` becomes one gap.
    if (next <= frames.last) ranges.push_back({next, frames.last});
    return {};
}

// "1 h 02 min", "12 min", "45 s"
std::string durationText(double seconds)
{
    char text[32];
    // Adding a half before the cut to a whole number rounds to the nearest second; this holds for
    // values from 0 up, which is what statusText passes.
    const long whole = long(seconds + 0.5);
    // From an hour on the minutes are cut, below that they are rounded: 3725 s gives "1 h 02 min",
    // 90 s gives "2 min".
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60) std::snprintf(text, sizeof text, "%ld min", (whole + 30) / 60);
    else std::snprintf(text, sizeof text, "%ld s", whole);
    return text;
}

// `value` rounded to a `scale`th, as the status prints it.
double rounded(double value, double scale = 10)
{
    // The scale sets the decimals: 10 keeps one, 10000 keeps four, so that 0.123456 becomes
    // 0.1235.
    return std::round(value * scale) / scale;
}

}  // namespace

std::string planFileName(const FrameSize& size)
{
    return "plan_" + size.text() + ".txt";
}

std::string farmPlanText(const std::vector<FrameRange>& ranges)
{
    std::string text;
    // The last line needs its newline too, as parsePlan calls a line without one cut short. An
    // empty list gives an empty text, which parsePlan refuses.
    for (const FrameRange& range : ranges) text += std::to_string(range.first) + " " + std::to_string(range.last) + "\n";
    return text;
}

Problem parsePlan(const std::string& text, std::vector<FrameRange>& ranges)
{
    // Collected apart and handed over only at the end, so `ranges` is unchanged when there is a
    // problem.
    std::vector<FrameRange> read;
    if (text.empty()) return Problem{"it holds no range"};
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const std::string number = "line " + std::to_string(line) + ": ";
        const size_t end = text.find('\n', at);
        // The newline is the proof that a line is whole: a final "0 59" without it could be the
        // start of "0 599".
        if (end == std::string::npos) return Problem{number + "it is cut short"};
        const std::string content = text.substr(at, end - at);
        at = end + 1;
        const size_t space = content.find(' ');
        FrameRange range;
        // The split is at the first blank. A second blank, or a carriage return, stays in the text
        // of the last frame and fails its test for digits.
        if (space == std::string::npos || !readPlanFrame(content.substr(0, space), range.first) ||
            !readPlanFrame(content.substr(space + 1), range.last) || range.first > range.last)
            return Problem{number + "it is no line \"FIRST LAST\" of frames from 0 to " +
                           std::to_string(CAPTURE_FRAME_COUNT - 1) + ": " + shownText(content)};
        // Ranges must join with neither gap nor overlap: after 0-299 the next has to begin at 300.
        // The first line may begin at any frame.
        if (!read.empty() && range.first != read.back().last + 1)
            return Problem{number + "its frames " + std::to_string(range.first) + " to " + std::to_string(range.last) +
                           " do not begin after frame " + std::to_string(read.back().last) + ", the last of line " +
                           std::to_string(line - 1)};
        read.push_back(range);
    }
    ranges = read;
    return {};
}

Problem folderStatus(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     FolderStatus& status)
{
    // The sums below are built by adding, so whatever an earlier call left in `status` has to go
    // first.
    status = FolderStatus{};
    status.frames = frames;
    if (Problem problem = openSegmentFolder(dir, size, stream, status.folder)) return problem;
    std::vector<FrameRange> ranges;
    if (Problem problem = readPlan(dir + "/" + planFileName(size), frames, ranges, status.planned)) return problem;
    if (!status.planned)
        if (Problem problem = rangesOfFiles(dir, size, stream, frames, ranges)) return problem;
    // Both sources give the ranges in ascending order, so the judged segments stand in frame order
    // for judgeSeams and for the printers.
    for (const FrameRange& range : ranges) status.segments.push_back(judgeSegment(status.folder, range));
    status.seams = judgeSeams(status.segments);

    // The map is keyed by host name, which is what puts status.hosts in order of name.
    std::map<std::string, HostSegments> hosts;
    for (const JudgedSegment& segment : status.segments) {
        const double cost = rangeCost(segment.frames);
        // Each range adds to the total whatever its state, so missing ones weigh in the share as
        // well.
        status.totalCost += cost;
        status.rendering += segment.state == SegmentState::RENDERING;
        // A host is credited for each range that comes with a record, done or not, so the hosts'
        // seconds together can exceed doneSeconds.
        if (segment.recorded) {
            HostSegments& host = hosts[segment.record.host];
            host.host = segment.record.host;
            host.segments += 1;
            host.seconds += segment.record.seconds;
            host.done += segment.state == SegmentState::DONE;
        }
        // doneCost and doneSeconds must cover the same segments, because secondsLeft divides one
        // by the other to get the pace.
        if (segment.state != SegmentState::DONE) continue;
        status.done += 1;
        status.doneCost += cost;
        status.doneSeconds += segment.record.seconds;
    }
    for (const auto& [name, host] : hosts) status.hosts.push_back(host);
    // A problem with the notes is returned only at the end, when the rest of the status is already
    // filled.
    LeftOutNotes notes = leftOutHosts(dir, size, status.folder.hasRenderer ? &status.folder.renderer : nullptr);
    status.leftOut = std::move(notes.hosts);
    status.damagedNotes = std::move(notes.damaged);
    return notes.problem;
}

double secondsLeft(const FolderStatus& status)
{
    // The first test also keeps the division below from dividing by zero.
    if (status.doneCost <= 0 || status.doneCost >= status.totalCost) return -1;
    // A segment renders at the pace of those done; those rendering now
    // share what is left.
    const double left = (status.totalCost - status.doneCost) * status.doneSeconds / status.doneCost;
    // With a total cost of 100, of which 25 took 50 s, the rest needs 75 * 50 / 25 = 150 s; with
    // three rendering, 50 s are left. When none is rendering, one is assumed.
    return left / std::max(1, status.rendering);
}

std::string statusText(const FolderStatus& status)
{
    const SegmentFolder& folder = status.folder;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %zu %s %ssegments of %s, frames %d to %d\n", folder.dir.c_str(),
                  status.segments.size(), status.planned ? "planned" : "found",
                  folder.stream == VideoStream::WEB ? "web " : "", folder.size.text().c_str(), status.frames.first,
                  status.frames.last);
    std::string text = line;
    if (folder.hasRenderer)
        text += "renderer: " + shortDigest(folder.renderer.fingerprint) + " (" + folder.renderer.renderer +
                "), fixed by " + folder.renderer.host + "\n";
    else
        text += "renderer: not fixed yet (" + rendererFileName(folder.size) + " is written by the first segment)\n";
    for (const JudgedSegment& segment : status.segments) {
        char range[32];
        std::snprintf(range, sizeof range, "%d-%d", segment.frames.first, segment.frames.last);
        // Pads the range to a column of 12: "0-299" gets 7 blanks, "6600-7199" gets 3. The limit
        // of 11 leaves at least one blank and keeps the unsigned subtraction from wrapping.
        std::string entry = std::string("  ") + range + std::string(12 - std::min<size_t>(11, std::strlen(range)), ' ') +
                            segmentStateText(segment.state);
        if (!segment.why.empty()) entry += ": " + segment.why;
        if (segment.state == SegmentState::DONE) {
            std::snprintf(line, sizeof line, " (%.1f s on %s)", segment.record.seconds, segment.record.host.c_str());
            entry += line;
        }
        text += entry + "\n";
    }
    for (const HostSegments& host : status.hosts) {
        std::snprintf(line, sizeof line, "host %s: %d segment%s (%d done), %.1f s\n", host.host.c_str(), host.segments,
                      host.segments == 1 ? "" : "s", host.done, host.seconds);
        text += line;
    }
    for (const LeftOutHost& host : status.leftOut)
        text += "host " + host.host + " is left out: it makes otherwise than the folder's renderer: " + host.why + "\n";
    for (const std::string& note : status.damagedNotes)
        text += "a note of a host left out is damaged and counts for nothing: " + note + "\n";
    for (const std::string& seam : status.seams) text += seam + "\n";
    // The total is 0 when no range is left, as when a plan has none within `frames`; the share is
    // then 0 instead of a division by zero.
    const double share = status.totalCost > 0 ? status.doneCost / status.totalCost : 0;
    std::snprintf(line, sizeof line, "done: %d of %zu segments, %.0f %% of the work by measured cost", status.done,
                  status.segments.size(), 100 * share);
    text += line;
    // A negative value means there is no estimate, and the line then ends after the share.
    if (const double left = secondsLeft(status); left >= 0) {
        std::snprintf(line, sizeof line, "; about %s left at the pace of the segments done, %d at a time",
                      durationText(left).c_str(), std::max(1, status.rendering));
        text += line;
    }
    return text + "\n";
}

std::string statusJson(const FolderStatus& status)
{
    using Json = nlohmann::ordered_json;
    const SegmentFolder& folder = status.folder;
    // The ordered type keeps keys as they are added, so the order of the statements here is the
    // order in the output.
    Json json = {{"folder", folder.dir},
                 {"size", folder.size.text()},
                 {"stream", folder.stream == VideoStream::WEB ? "web" : "capture"},
                 {"frames", {status.frames.first, status.frames.last}},
                 {"planned", status.planned}};
    // Set to null first, so that the key is present, and in this place, even before a renderer is
    // fixed.
    json["renderer"] = nullptr;
    if (folder.hasRenderer)
        json["renderer"] = {{"fingerprint", folder.renderer.fingerprint},
                            {"renderer", folder.renderer.renderer},
                            {"host", folder.renderer.host}};
    // Made an array explicitly: a default Json is null, and a status without ranges would then
    // print null instead of [].
    Json segments = Json::array();
    for (const JudgedSegment& segment : status.segments) {
        Json entry = {{"first", segment.frames.first},
                      {"last", segment.frames.last},
                      {"state", segmentStateText(segment.state)},
                      {"why", segment.why}};
        // Given for any range with a record, whereas the text shows host and seconds for done
        // ranges only. Without a record both keys stay, as null.
        entry["host"] = segment.recorded ? Json(segment.record.host) : Json(nullptr);
        entry["seconds"] = segment.recorded ? Json(rounded(segment.record.seconds)) : Json(nullptr);
        entry["to_render"] = needsRendering(segment.state);
        segments.push_back(entry);
    }
    json["segments"] = segments;
    Json hosts = Json::array();
    for (const HostSegments& host : status.hosts)
        hosts.push_back(
            {{"host", host.host}, {"segments", host.segments}, {"done", host.done}, {"seconds", rounded(host.seconds)}});
    json["hosts"] = hosts;
    Json leftOut = Json::array();
    for (const LeftOutHost& host : status.leftOut) leftOut.push_back({{"host", host.host}, {"why", host.why}});
    json["left_out"] = leftOut;
    json["damaged_notes"] = status.damagedNotes;
    json["seams"] = status.seams;
    const double left = secondsLeft(status);
    json["done"] = status.done;
    json["total"] = status.segments.size();
    json["rendering"] = status.rendering;
    // The share stays a fraction here, where the text prints a whole percentage: 0.4567 against 46
    // %.
    json["done_share"] = rounded(status.totalCost > 0 ? status.doneCost / status.totalCost : 0, 10000);
    json["seconds_left"] = left >= 0 ? Json(rounded(left)) : Json(nullptr);
    // Folder names, host names and records may hold any bytes: what is not
    // UTF-8 is replaced, so that the object is always valid JSON.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
