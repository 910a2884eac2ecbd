#include "segment_status.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return {};
    if (Problem problem = readTextFile(path, text)) return Problem{"cannot read " + path + ": " + problem.what};
    found = true;
    std::vector<FrameRange> all;
    if (Problem problem = parsePlan(text, all)) return Problem{"cannot read " + inRecordFile(path, problem)};
    for (const FrameRange& range : all)
        if (range.first >= frames.first && range.last <= frames.last) ranges.push_back(range);
    return {};
}

// A frame of a plan's line as mirasynth-plan writes it: digits only, at
// most four of them and no 0 before others, a frame of the capture.
bool readPlanFrame(const std::string& text, int& frame)
{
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
    int next = frames.first;
    for (const Segment& segment : named) {
        if (segment.frames.first < next || segment.frames.last > frames.last) continue;
        if (segment.frames.first > next) ranges.push_back({next, segment.frames.first - 1});
        ranges.push_back(segment.frames);
        next = segment.frames.last + 1;
    }
    if (next <= frames.last) ranges.push_back({next, frames.last});
    return {};
}

// "1 h 02 min", "12 min", "45 s"
std::string durationText(double seconds)
{
    char text[32];
    const long whole = long(seconds + 0.5);
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60) std::snprintf(text, sizeof text, "%ld min", (whole + 30) / 60);
    else std::snprintf(text, sizeof text, "%ld s", whole);
    return text;
}

// `text` as a JSON string.
std::string jsonString(const std::string& text)
{
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    return json + "\"";
}

std::string jsonNumber(double value, const char* format = "%.1f")
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string planFileName(const FrameSize& size)
{
    return "plan_" + size.text() + ".txt";
}

Problem parsePlan(const std::string& text, std::vector<FrameRange>& ranges)
{
    std::vector<FrameRange> read;
    if (text.empty()) return Problem{"it holds no range"};
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const std::string number = "line " + std::to_string(line) + ": ";
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return Problem{number + "it is cut short"};
        const std::string content = text.substr(at, end - at);
        at = end + 1;
        const size_t space = content.find(' ');
        FrameRange range;
        if (space == std::string::npos || !readPlanFrame(content.substr(0, space), range.first) ||
            !readPlanFrame(content.substr(space + 1), range.last) || range.first > range.last)
            return Problem{number + "it is no line \"FIRST LAST\" of frames from 0 to " +
                           std::to_string(CAPTURE_FRAME_COUNT - 1) + ": " + shownText(content)};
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
    status = FolderStatus{};
    status.frames = frames;
    if (Problem problem = openSegmentFolder(dir, size, stream, status.folder)) return problem;
    std::vector<FrameRange> ranges;
    if (Problem problem = readPlan(dir + "/" + planFileName(size), frames, ranges, status.planned)) return problem;
    if (!status.planned)
        if (Problem problem = rangesOfFiles(dir, size, stream, frames, ranges)) return problem;
    for (const FrameRange& range : ranges) status.segments.push_back(judgeSegment(status.folder, range));
    status.seams = judgeSeams(status.segments);

    std::map<std::string, HostSegments> hosts;
    for (const JudgedSegment& segment : status.segments) {
        const double cost = rangeCost(segment.frames);
        status.totalCost += cost;
        status.rendering += segment.state == SegmentState::RENDERING;
        if (segment.recorded) {
            HostSegments& host = hosts[segment.record.host];
            host.host = segment.record.host;
            host.segments += 1;
            host.seconds += segment.record.seconds;
            host.done += segment.state == SegmentState::DONE;
        }
        if (segment.state != SegmentState::DONE) continue;
        status.done += 1;
        status.doneCost += cost;
        status.doneSeconds += segment.record.seconds;
    }
    for (const auto& [name, host] : hosts) status.hosts.push_back(host);
    LeftOutNotes notes = leftOutHosts(dir, size, status.folder.hasRenderer ? &status.folder.renderer : nullptr);
    status.leftOut = std::move(notes.hosts);
    status.damagedNotes = std::move(notes.damaged);
    return notes.problem;
}

double secondsLeft(const FolderStatus& status)
{
    if (status.doneCost <= 0 || status.doneCost >= status.totalCost) return -1;
    // A segment renders at the pace of those done; those rendering now
    // share what is left.
    const double left = (status.totalCost - status.doneCost) * status.doneSeconds / status.doneCost;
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
    const double share = status.totalCost > 0 ? status.doneCost / status.totalCost : 0;
    std::snprintf(line, sizeof line, "done: %d of %zu segments, %.0f %% of the work by measured cost", status.done,
                  status.segments.size(), 100 * share);
    text += line;
    if (const double left = secondsLeft(status); left >= 0) {
        std::snprintf(line, sizeof line, "; about %s left at the pace of the segments done, %d at a time",
                      durationText(left).c_str(), std::max(1, status.rendering));
        text += line;
    }
    return text + "\n";
}

std::string statusJson(const FolderStatus& status)
{
    const SegmentFolder& folder = status.folder;
    std::string json = "{\"folder\": " + jsonString(folder.dir) + ", \"size\": " + jsonString(folder.size.text()) +
                       ", \"stream\": " + jsonString(folder.stream == VideoStream::WEB ? "web" : "capture") +
                       ", \"frames\": [" + std::to_string(status.frames.first) + ", " +
                       std::to_string(status.frames.last) + "], \"planned\": " + (status.planned ? "true" : "false");
    json += ", \"renderer\": ";
    if (folder.hasRenderer)
        json += "{\"fingerprint\": " + jsonString(folder.renderer.fingerprint) +
                ", \"renderer\": " + jsonString(folder.renderer.renderer) +
                ", \"host\": " + jsonString(folder.renderer.host) + "}";
    else
        json += "null";
    json += ", \"segments\": [";
    for (size_t i = 0; i < status.segments.size(); ++i) {
        const JudgedSegment& segment = status.segments[i];
        json += std::string(i ? ", " : "") + "{\"first\": " + std::to_string(segment.frames.first) +
                ", \"last\": " + std::to_string(segment.frames.last) +
                ", \"state\": " + jsonString(segmentStateText(segment.state)) + ", \"why\": " + jsonString(segment.why) +
                ", \"host\": " + (segment.recorded ? jsonString(segment.record.host) : "null") +
                ", \"seconds\": " + (segment.recorded ? jsonNumber(segment.record.seconds) : "null") +
                ", \"to_render\": " + (needsRendering(segment.state) ? "true" : "false") + "}";
    }
    json += "], \"hosts\": [";
    for (size_t i = 0; i < status.hosts.size(); ++i) {
        const HostSegments& host = status.hosts[i];
        json += std::string(i ? ", " : "") + "{\"host\": " + jsonString(host.host) +
                ", \"segments\": " + std::to_string(host.segments) + ", \"done\": " + std::to_string(host.done) +
                ", \"seconds\": " + jsonNumber(host.seconds) + "}";
    }
    json += "], \"left_out\": [";
    for (size_t i = 0; i < status.leftOut.size(); ++i)
        json += std::string(i ? ", " : "") + "{\"host\": " + jsonString(status.leftOut[i].host) +
                ", \"why\": " + jsonString(status.leftOut[i].why) + "}";
    json += "], \"seams\": [";
    for (size_t i = 0; i < status.seams.size(); ++i) json += std::string(i ? ", " : "") + jsonString(status.seams[i]);
    const double share = status.totalCost > 0 ? status.doneCost / status.totalCost : 0;
    const double left = secondsLeft(status);
    json += "], \"done\": " + std::to_string(status.done) + ", \"total\": " + std::to_string(status.segments.size()) +
            ", \"rendering\": " + std::to_string(status.rendering) + ", \"done_share\": " + jsonNumber(share, "%.4f") +
            ", \"seconds_left\": " + (left >= 0 ? jsonNumber(left) : "null") + "}\n";
    return json;
}
