/*
 * Converts ranges of frames to and from option text and segment file names, and checks that a set
 * of segments holds a range with neither gap nor overlap. Both parsers use the same frame reader
 * and store their result only when all of it is good. A range includes its last frame throughout,
 * so the next one begins at last + 1.
 */
#include "segments.h"

#include <algorithm>
#include <cstdio>

#include "frame_clock.h"

namespace {

// Digits only, at most four of them (7292 is the last frame).
bool readFrame(const std::string& text, int& frame)
{
    if (text.empty() || text.size() > 4) return false;
    // Leading zeros are accepted, as file names carry them: "0599" gives 599. After a failure
    // `frame` may hold part of a number, so the callers read into a local range.
    frame = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        frame = frame * 10 + (c - '0');
    }
    return frame < CAPTURE_FRAME_COUNT;
}

std::string fourDigits(int frame)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", frame);
    return text;
}

std::string framesText(int first, int last)
{
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + " to " + std::to_string(last);
}

// "frame 5 is", "frames 5 to 9 are"
std::string framesAre(int first, int last)
{
    return framesText(first, last) + (first == last ? " is" : " are");
}

}  // namespace

FrameRange wholeCapture()
{
    return {0, CAPTURE_FRAME_COUNT - 1};
}

std::string frameRangeText(const FrameRange& range)
{
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

Problem parseFrameRange(const char* text, FrameRange& range)
{
    const std::string all = text;
    // The split is at the first dash, so "0-5-9" fails on its rest "5-9", and "-5" on its empty
    // first frame.
    const size_t dash = all.find('-');
    FrameRange read;
    if (dash == std::string::npos || !readFrame(all.substr(0, dash), read.first) ||
        !readFrame(all.substr(dash + 1), read.last) || read.first > read.last)
        return Problem{"not a range of frames FIRST-LAST from 0 to " + std::to_string(CAPTURE_FRAME_COUNT - 1) +
                       ": " + all};
    range = read;
    return {};
}

Problem readFramesValue(const char* text, void* into)
{
    // The cast is unchecked: `into` must point to a FrameRange.
    return parseFrameRange(text, *static_cast<FrameRange*>(into));
}

std::string segmentFileName(const FrameSize& size, const FrameRange& frames, VideoStream stream)
{
    return "segment_" + size.text() + "_" + fourDigits(frames.first) + "_" + fourDigits(frames.last) +
           streamSuffix(stream) + ".mp4";
}

bool looksLikeSegmentOf(const std::string& name, const FrameSize& size)
{
    // Starting at 0, rfind can match only at the beginning of the name. What follows the prefix is
    // not looked at here.
    return name.rfind("segment_" + size.text() + "_", 0) == 0;
}

Problem parseSegmentFileName(const std::string& name, const FrameSize& size, FrameRange& frames, VideoStream stream)
{
    const std::string ending = streamSuffix(stream) + std::string(".mp4");
    const Problem no{"its name is not segment_" + size.text() + "_FIRST_LAST" + ending};
    const std::string prefix = "segment_" + size.text() + "_";
    // The exact length is tested before the name is indexed, which keeps the position of the "_"
    // inside it. With an empty stream suffix, segment_1920x1080_0000_0599.mp4 has 18 + 4 + 1 + 4 +
    // 4 = 31 characters.
    if (!looksLikeSegmentOf(name, size) || name.size() != prefix.size() + 4 + 1 + 4 + ending.size() ||
        name.compare(name.size() - ending.size(), ending.size(), ending) != 0 || name[prefix.size() + 4] != '_')
        return no;
    FrameRange read;
    if (!readFrame(name.substr(prefix.size(), 4), read.first) ||
        !readFrame(name.substr(prefix.size() + 5, 4), read.last) || read.first > read.last)
        return no;
    frames = read;
    return {};
}

Problem checkCoverage(const FrameRange& range, std::vector<Segment>& segments)
{
    // This reorders the caller's own vector, and the walk below depends on that order.
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return a.frames.first != b.frames.first ? a.frames.first < b.frames.first : a.frames.last < b.frames.last;
    });
    int next = range.first;   // the first frame not yet held
    const Segment* previous = nullptr;
    for (const Segment& segment : segments) {
        if (segment.frames.first < range.first || segment.frames.last > range.last)
            return Problem{segment.name + " holds frames outside " + framesText(range.first, range.last)};
        if (segment.frames.first > next)
            return Problem{framesAre(next, segment.frames.first - 1) + " in no segment"};
        // `previous` is set by now: until a segment is taken, `next` is range.first, and one
        // beginning earlier was already refused as outside. The minimum names only the shared
        // frames: 0-599 with 100-199 gives 100 to 199, 0-299 with 200-499 gives 200 to 299.
        if (segment.frames.first < next)
            return Problem{framesAre(segment.frames.first, std::min(next - 1, segment.frames.last)) + " in both " +
                           previous->name + " and " + segment.name};
        next = segment.frames.last + 1;
        previous = &segment;
    }
    // This also catches an empty list, naming the whole range as held by no segment.
    if (next <= range.last) return Problem{framesAre(next, range.last) + " in no segment"};
    return {};
}
