// A capture split into segments: ranges of frames rendered and encoded on
// their own, anywhere, and joined into one video afterwards. A segment's
// file is named for its size and its frames: segment_1920x1080_0000_0599.mp4.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "program_args.h"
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

// At argv[i], "--frames": reads the range that follows into `range` and moves
// i past it, as readSizeOption does for --size: -1 when there is none there,
// 0 when it was read, else the exit status after refusing it.
int readFramesOption(const ProgramUsage& usage, int argc, char** argv, int& i, FrameRange& range, bool& given);

// The arguments of a program that works on a range of frames: --size WxH,
// --frames FIRST-LAST, -h/--help, and the words that are no options.
struct RangeArguments {
    FrameSize size;
    FrameRange frames = wholeCapture();
    bool help = false;
    std::vector<const char*> words;
};

// Reads them from argv, refusing any other option: -1 when they were read,
// else the exit status after refusing them.
int readRangeArguments(const ProgramUsage& usage, int argc, char** argv, RangeArguments& arguments);

// "segment_1920x1080_0000_0599.mp4": the frame numbers with four digits.
std::string segmentFileName(const FrameSize& size, const FrameRange& frames);

// Whether `name` begins as a segment of `size` does ("segment_1920x1080_").
bool looksLikeSegmentOf(const std::string& name, const FrameSize& size);

// The frames a segment of `size` named `name` holds. False if the name is no
// such segment's.
bool parseSegmentFileName(const std::string& name, const FrameSize& size, FrameRange& frames);

struct Segment {
    FrameRange frames;
    std::string name;
};

// Checks that `segments` cover every frame of `range` exactly once, and
// sorts them by their first frame. The Problem names the first frames that
// no segment holds, or two segments that hold the same frames.
Problem checkCoverage(const FrameRange& range, std::vector<Segment>& segments);
