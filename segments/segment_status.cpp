#include "segment_status.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "frame_costs.h"
#include "segment_files.h"
#include "segment_record.h"
#include "temporary_leftovers.h"

namespace {

// The ranges of the plan file at `path` within `frames`; false if there is
// none. The Problem says why one that is there cannot be read.
Problem readPlan(const std::string& path, const FrameRange& frames, std::vector<FrameRange>& ranges, bool& found)
{
    std::ifstream file(path);
    found = bool(file);
    if (!found) return errno == ENOENT ? Problem{} : Problem{"cannot read " + path + ": " + std::strerror(errno)};
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        FrameRange range;
        if (!(words >> range.first >> range.last) || range.first > range.last)
            return Problem{"cannot read " + path + ": not a line \"FIRST LAST\": " + line};
        if (range.first >= frames.first && range.last <= frames.last) ranges.push_back(range);
    }
    return {};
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

double costOf(const FrameRange& range)
{
    double cost = 0;
    for (int frame = range.first; frame <= range.last; ++frame) cost += frameCost(frame);
    return cost;
}

}  // namespace

std::string planFileName(const FrameSize& size)
{
    return "plan_" + size.text() + ".txt";
}

const char* segmentStateText(SegmentState state)
{
    switch (state) {
    case SegmentState::DONE: return "done";
    case SegmentState::RENDERING: return "rendering now";
    case SegmentState::LEFT: return "left by a killed run";
    case SegmentState::STALE: return "stale";
    case SegmentState::FOREIGN: return "foreign";
    case SegmentState::DAMAGED: return "damaged";
    case SegmentState::MISSING: return "missing";
    }
    return "";
}

bool needsRendering(SegmentState state)
{
    return state != SegmentState::DONE && state != SegmentState::RENDERING;
}

Problem folderStatus(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     FolderStatus& status)
{
    status = FolderStatus{};
    std::vector<FrameRange> ranges;
    if (Problem problem = readPlan(dir + "/" + planFileName(size), frames, ranges, status.planned)) return problem;
    if (!status.planned)
        if (Problem problem = rangesOfFiles(dir, size, stream, frames, ranges)) return problem;

    // Each range by its files: its temporaries, the segment, its record.
    std::vector<SegmentRecord> records(ranges.size());
    std::map<std::string, int> madeAlike;   // the shared fields of the records, and how many share them
    auto sharedFields = [](const SegmentRecord& record) {
        std::string text;
        for (const RecordField& field : comparedFields(record, false)) text += field.value + "\n";
        return text;
    };
    for (size_t i = 0; i < ranges.size(); ++i) {
        PlannedSegment segment;
        segment.frames = ranges[i];
        const std::string name = segmentFileName(size, ranges[i], stream);
        const std::string path = dir + "/" + name;
        std::vector<TemporaryEntry> temporaries;
        (void)findTemporaries(dir, name, temporaries);
        const bool inUse = std::any_of(temporaries.begin(), temporaries.end(),
                                       [](const TemporaryEntry& entry) { return entry.state == TemporaryState::IN_USE; });
        std::string digest;
        if (inUse) {
            segment.state = SegmentState::RENDERING;
        } else if (access(path.c_str(), F_OK) != 0) {
            segment.state = temporaries.empty() ? SegmentState::MISSING : SegmentState::LEFT;
        } else if (Problem problem = checkSegmentFile(path, size, ranges[i])) {
            segment.state = SegmentState::FOREIGN;
            segment.why = problem.what;
        } else if (Problem problem = readRecord(path + ".record", records[i])) {
            segment.state = SegmentState::FOREIGN;
            segment.why = "it has no record that can be read (" + problem.what + ")";
        } else if (Problem problem = fileDigest(path, digest)) {
            segment.state = SegmentState::DAMAGED;
            segment.why = "cannot read it: " + problem.what;
        } else if (digest != records[i].sha256) {
            segment.state = SegmentState::DAMAGED;
            segment.why = "its bytes do not match its record";
        } else {
            segment.state = SegmentState::DONE;
            segment.seconds = records[i].seconds;
            ++madeAlike[sharedFields(records[i])];
        }
        status.segments.push_back(segment);
    }

    // A segment made otherwise than most is stale.
    std::string most;
    int mostCount = 0;
    for (const auto& [fields, count] : madeAlike)
        if (count > mostCount) {
            most = fields;
            mostCount = count;
        }
    const SegmentRecord* reference = nullptr;
    for (size_t i = 0; i < ranges.size(); ++i)
        if (status.segments[i].state == SegmentState::DONE && sharedFields(records[i]) == most) reference = &records[i];
    for (size_t i = 0; i < ranges.size(); ++i) {
        PlannedSegment& segment = status.segments[i];
        const double cost = costOf(segment.frames);
        status.totalCost += cost;
        if (segment.state != SegmentState::DONE) continue;
        const std::string difference = recordDifference(*reference, records[i], false);
        if (!difference.empty()) {
            segment.state = SegmentState::STALE;
            segment.why = difference + " differs from that of most segments";
            continue;
        }
        status.doneCost += cost;
        status.doneSeconds += segment.seconds;
    }
    return {};
}
