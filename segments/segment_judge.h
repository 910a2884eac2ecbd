// What makes a segment good, in one place, for every program that asks: the
// segment tool before it keeps one, the join, its --status and --todo, and
// through them the farm scripts. A segment is good (done) when its file is
// a complete segment of its frames, its record can be read and is of those
// frames, its bytes are those its record names, it was made as the folder's
// renderer makes segments (folder_renderer.h), and it meets its neighbours
// at the seams: the frame after it, as it drew that, is the next segment's
// first frame.
#pragma once

#include <string>
#include <vector>

#include "file_names.h"
#include "folder_renderer.h"
#include "picture_format.h"
#include "problem.h"
#include "segment_record.h"
#include "segments.h"

enum class SegmentState {
    DONE,        // good
    RENDERING,   // a live program holds its temporary
    LEFT,        // a temporary of a run that was killed, and no segment
    STALE,       // made otherwise than the folder's renderer, or the folder has none
    FOREIGN,     // no complete segment of its frames, or no record of them
    DAMAGED,     // its bytes are not those its record names, or its record is damaged
    SEAM,        // good but for a seam, where it and its neighbour drew a frame otherwise
    MISSING,     // nothing
};

// "done", "rendering now", "left by a killed run", "stale", "foreign",
// "damaged", "mismatched at a seam", "missing".
const char* segmentStateText(SegmentState state);

// Whether a segment in this state is to be rendered (again) by a farm run:
// all but done and rendering now.
bool needsRendering(SegmentState state);

// The folder a capture's segments of one size and stream are judged in, with
// its renderer.
struct SegmentFolder {
    std::string dir;
    FrameSize size;
    VideoStream stream = VideoStream::CAPTURE;
    bool hasRenderer = false;   // the folder's renderer is fixed
    RendererRecord renderer;
};

// The folder with its renderer read (readFolderRenderer). The Problem says
// why that cannot be read.
Problem openSegmentFolder(const std::string& dir, const FrameSize& size, VideoStream stream, SegmentFolder& folder);

struct JudgedSegment {
    FrameRange frames;
    std::string name;        // the segment file's name in the folder
    SegmentState state = SegmentState::MISSING;
    // STALE, FOREIGN, DAMAGED, SEAM: "its bytes do not match its record",
    // "segment_1920x1080_0000_0599.mp4.record, line 12: its first frame is no
    // SHA-256: none"
    std::string why;
    bool recorded = false;   // DONE, SEAM, STALE: `record` is its record
    SegmentRecord record;
};

// The segment of `frames` in the folder, judged but for its seams.
JudgedSegment judgeSegment(const SegmentFolder& folder, const FrameRange& frames);

// The seams between segments of `segments` (in order of their frames) that
// follow one another, both with records: where the frame after the first,
// as it drew it, is not the second's first frame, both become SEAM (a good
// one, that is; either may be the one that is wrong) and the seam is named
// in one line of the result: "the seam between A and B differs: frame 3730
// as A drew it after its last is not B's first frame".
std::vector<std::string> judgeSeams(std::vector<JudgedSegment>& segments);

// The digests of the frames at a segment's seams as a host draws them: its
// first frame, and the frame after its range (NO_NEXT_FRAME after the
// capture's last frame).
struct DrawnSeams {
    std::string first;
    std::string next;
};

// A segment judged good but for its seams, judged against them as this
// host draws them: SEAM where its first frame, or the frame after it, is
// not as its record says ("its first frame is not as this host draws it",
// "frame 3730, the one after it, is not as this host draws it"); otherwise
// as it was.
JudgedSegment judgeSeamsHere(JudgedSegment segment, const DrawnSeams& drawn);

// "<dir>/<name> is <state>: <why>", as every program says it.
std::string verdictText(const SegmentFolder& folder, const JudgedSegment& segment);
