// How far a capture in segments in a folder is: each planned range with
// what became of it, the share of the work done by measured cost, and the
// time left at the pace of the segments done.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "segments.h"

enum class SegmentState {
    DONE,        // complete, its record there, its bytes those the record names, made as most were
    RENDERING,   // a live program holds its temporary
    LEFT,        // a temporary of a run that was killed, and no segment
    STALE,       // its record says it was made otherwise than most segments
    FOREIGN,     // no record, or not a segment of these frames
    DAMAGED,     // its bytes do not match its record
    MISSING,     // nothing
};

struct PlannedSegment {
    FrameRange frames;
    SegmentState state = SegmentState::MISSING;
    std::string why;      // for STALE, FOREIGN and DAMAGED
    double seconds = 0;   // for DONE: how long it took, from its record
};

struct FolderStatus {
    std::vector<PlannedSegment> segments;
    bool planned = false;     // the ranges come from the folder's plan file
    double totalCost = 0;     // of all the ranges, by frameCost
    double doneCost = 0;
    double doneSeconds = 0;   // the done segments' own times, summed
};

// The plan file the farm scripts write in the folder: plan_WxH.txt.
std::string planFileName(const FrameSize& size);

// The status of the segments of `size` and `stream` in `dir` for `frames`:
// the ranges of the folder's plan within `frames` (one plan for both
// streams), or where there is none, those of the stream's segment files
// there, with the frames no segment holds as missing ranges. The Problem
// says why the folder or its plan cannot be read.
Problem folderStatus(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     FolderStatus& status);

// "done", "rendering now", "left by a killed run", "stale", "foreign",
// "damaged", "missing".
const char* segmentStateText(SegmentState state);

// Whether a segment in this state is to be rendered (again) by a farm run:
// all but done and rendering now.
bool needsRendering(SegmentState state);
