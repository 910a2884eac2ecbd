// A capture split into segments: ranges of frames rendered and encoded on
// their own, anywhere, and joined into one video afterwards. A segment's
// file is named for its size and its frames: segment_1920x1080_0000_0599.mp4;
// a segment of the web stream ends in _web: segment_1920x1080_0000_0599_web.mp4.
// The segments of each stream are a set of their own.
#pragma once

#include <string>
#include <vector>

#include "file_names.h"
#include "picture_format.h"
#include "program_options.h"
#include "problem.h"

// Frames `first` to `last` of the capture, both included.
struct FrameRange {
    int first = 0;
    int last = 0;

    int count() const { return last - first + 1; }
};

// Every frame of the capture: 0 to 7292.
FrameRange wholeCapture();

// Reads "FIRST-LAST" (frames of the capture, FIRST not after LAST).
Problem parseFrameRange(const char* text, FrameRange& range);

// "FIRST-LAST", as parseFrameRange reads it.
std::string frameRangeText(const FrameRange& range);

// The --frames option's value reader and row.
Problem readFramesValue(const char* text, void* into);   // into a FrameRange
constexpr ProgramOption framesOption(FrameRange* frames)
{
    return {"--frames", "FIRST-LAST", readFramesValue, frames,
            "  --frames FIRST-LAST  only these frames (default: 0-7292)\n"};
}

// "segment_1920x1080_0000_0599.mp4": the frame numbers with four digits;
// for the web stream "segment_1920x1080_0000_0599_web.mp4".
std::string segmentFileName(const FrameSize& size, const FrameRange& frames,
                            VideoStream stream = VideoStream::CAPTURE);

// Whether `name` begins as a segment of `size` does ("segment_1920x1080_"),
// of either stream.
bool looksLikeSegmentOf(const std::string& name, const FrameSize& size);

// The frames a segment of `size` and `stream` named `name` holds. The
// Problem says "its name is not segment_WxH_FIRST_LAST.mp4" (or
// "..._FIRST_LAST_web.mp4") if it is no such segment's.
Problem parseSegmentFileName(const std::string& name, const FrameSize& size, FrameRange& frames,
                             VideoStream stream = VideoStream::CAPTURE);

struct Segment {
    FrameRange frames;
    std::string name;
};

// Checks that `segments` cover every frame of `range` exactly once, and
// sorts them by their first frame. The Problem names the first frames that
// no segment holds, or two segments that hold the same frames.
Problem checkCoverage(const FrameRange& range, std::vector<Segment>& segments);
