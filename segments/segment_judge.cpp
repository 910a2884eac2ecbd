#include "segment_judge.h"

#include <algorithm>
#include <unistd.h>

#include "record_text.h"
#include "segment_files.h"
#include "temporary_leftovers.h"

const char* segmentStateText(SegmentState state)
{
    switch (state) {
    case SegmentState::DONE: return "done";
    case SegmentState::RENDERING: return "rendering now";
    case SegmentState::LEFT: return "left by a killed run";
    case SegmentState::STALE: return "stale";
    case SegmentState::FOREIGN: return "foreign";
    case SegmentState::DAMAGED: return "damaged";
    case SegmentState::SEAM: return "mismatched at a seam";
    case SegmentState::MISSING: return "missing";
    }
    return "";
}

bool needsRendering(SegmentState state)
{
    return state != SegmentState::DONE && state != SegmentState::RENDERING;
}

Problem openSegmentFolder(const std::string& dir, const FrameSize& size, VideoStream stream, SegmentFolder& folder)
{
    folder = SegmentFolder{};
    folder.dir = dir;
    folder.size = size;
    folder.stream = stream;
    const FolderRenderer read = readFolderRenderer(dir, size);
    folder.hasRenderer = read.found;
    folder.renderer = read.renderer;
    return read.problem;
}

JudgedSegment judgeSegment(const SegmentFolder& folder, const FrameRange& frames)
{
    JudgedSegment segment;
    segment.frames = frames;
    segment.name = segmentFileName(folder.size, frames, folder.stream);
    const std::string path = folder.dir + "/" + segment.name;
    std::vector<TemporaryEntry> temporaries;
    (void)findTemporaries(folder.dir, segment.name, temporaries);
    const bool inUse = std::any_of(temporaries.begin(), temporaries.end(),
                                   [](const TemporaryEntry& entry) { return entry.state == TemporaryState::IN_USE; });
    auto verdict = [&](SegmentState state, const std::string& why) {
        segment.state = state;
        segment.why = why;
        return segment;
    };
    if (inUse) return verdict(SegmentState::RENDERING, "");
    if (access(path.c_str(), F_OK) != 0)
        return verdict(temporaries.empty() ? SegmentState::MISSING : SegmentState::LEFT, "");
    if (Problem problem = checkSegmentFile(path, folder.size, frames)) return verdict(SegmentState::FOREIGN, problem.what);
    const RecordRead read = readRecord(path + ".record");
    if (read.damaged)
        return verdict(SegmentState::DAMAGED, inRecordFile(recordFileName(segment.name), read.problem));
    if (read.problem)
        return verdict(SegmentState::FOREIGN, "it has no record that can be read (" + read.problem.what + ")");
    segment.record = read.record;
    const SegmentRecord& record = segment.record;
    if (record.frames.first != frames.first || record.frames.last != frames.last || !(record.size == folder.size))
        return verdict(SegmentState::FOREIGN, "its record is of frames " + frameRangeText(record.frames) + " at " +
                                                  record.size.text());
    std::string digest;
    if (Problem problem = fileDigest(path, digest))
        return verdict(SegmentState::DAMAGED, "it cannot be read: " + problem.what);
    if (digest != record.sha256) return verdict(SegmentState::DAMAGED, "its bytes do not match its record");
    segment.recorded = true;
    if (!folder.hasRenderer)
        return verdict(SegmentState::STALE, "the folder has no renderer to judge it by (" +
                                                rendererFileName(folder.size) + " is not there)");
    if (const RendererDifference difference = recordDifference(folder.renderer, record, folder.stream))
        return verdict(SegmentState::STALE, "made otherwise than the folder's renderer: " + difference.what + " is " +
                                                difference.ours + ", the folder's " + difference.theirs);
    if (record.times != frameTimesDigest(frames))
        return verdict(SegmentState::STALE, "its frames' times are not those of this build");
    return verdict(SegmentState::DONE, "");
}

std::vector<std::string> judgeSeams(std::vector<JudgedSegment>& segments)
{
    std::vector<std::string> seams;
    auto drawn = [](const JudgedSegment& segment) {
        return segment.state == SegmentState::DONE || segment.state == SegmentState::SEAM;
    };
    for (size_t i = 1; i < segments.size(); ++i) {
        JudgedSegment& before = segments[i - 1];
        JudgedSegment& after = segments[i];
        if (!drawn(before) || !drawn(after) || before.frames.last + 1 != after.frames.first) continue;
        if (before.record.nextFrame == after.record.firstFrame) continue;
        const std::string frame = std::to_string(after.frames.first);
        before.state = after.state = SegmentState::SEAM;
        before.why = "frame " + frame + " as it drew it after its last is not the first frame of " + after.name;
        after.why = "its first frame, " + frame + ", is not the frame after " + before.name + " as that drew it";
        seams.push_back("the seam between " + before.name + " and " + after.name + " differs: frame " + frame +
                        " as " + before.name + " drew it after its last is not " + after.name + "'s first frame");
    }
    return seams;
}

std::string verdictText(const SegmentFolder& folder, const JudgedSegment& segment)
{
    std::string text = folder.dir + "/" + segment.name + " is " + segmentStateText(segment.state);
    if (!segment.why.empty()) text += ": " + segment.why;
    return text;
}

JudgedSegment judgeSeamsHere(JudgedSegment segment, const DrawnSeams& drawn)
{
    if (segment.state != SegmentState::DONE) return segment;
    const bool firstAlike = drawn.first == segment.record.firstFrame;
    if (firstAlike && drawn.next == segment.record.nextFrame) return segment;
    segment.state = SegmentState::SEAM;
    segment.why = firstAlike ? "frame " + std::to_string(segment.frames.last + 1) +
                                   ", the one after it, is not as this host draws it"
                             : "its first frame is not as this host draws it";
    return segment;
}
