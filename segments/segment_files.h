// Segment files in a folder: the check that one is a whole segment of its
// frames, the search for the segments of a stream, and the check that their
// stream headers let them be joined.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "segments.h"

// Whether the file at `path` is a complete segment of `frames` at `size`: a
// finished MP4 whose video holds exactly those frames at that size. The
// Problem says what it is instead: "it holds 3 of its 10 frames".
Problem checkSegmentFile(const std::string& path, const FrameSize& size, const FrameRange& frames);

// The segment files of `size` and `stream` in `dir` by their names alone,
// unchecked, their records and the other stream's segments left out. The
// Problem names a file whose name begins as a segment's but is none of
// either stream ("segment_1920x1080_last.mp4").
Problem namedSegments(const std::string& dir, const FrameSize& size, VideoStream stream,
                      std::vector<Segment>& segments);

// Whether the H.264 headers of the segments of `dir` (complete ones) are
// those of the first: a stitchable stream keeps them the same in every
// segment, and a decoder of the joined video reads the first. One Problem
// for each segment that differs or cannot be read.
std::vector<Problem> checkStreamHeaders(const std::string& dir, const std::vector<Segment>& segments);
