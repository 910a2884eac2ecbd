// Segment files in a folder: the check that one is a whole segment of its
// frames, and the search for the segments that hold a range of frames.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "segments.h"

// Whether the file at `path` is a complete segment of `frames` at `size`: a
// finished MP4 whose video holds exactly those frames at that size. The
// Problem says what it is instead, after the path: "<path> is incomplete:
// it holds 3 of its 10 frames".
Problem checkSegmentFile(const std::string& path, const FrameSize& size, const FrameRange& frames);

// The segment files of `size` and `stream` in `dir` by their names alone,
// unchecked, their records and the other stream's segments left out. The
// Problem names a file whose name begins as a segment's but is none of
// either stream ("segment_1920x1080_last.mp4").
Problem namedSegments(const std::string& dir, const FrameSize& size, VideoStream stream,
                      std::vector<Segment>& segments);

// The segments of `size` and `stream` in `dir` that hold frames of
// `frames`, each checked with checkSegmentFile; segments wholly outside
// `frames` are left out. The Problem names the first file that is no such
// segment.
Problem findSegments(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     std::vector<Segment>& segments);

// Whether the segments of `dir` (complete ones, as findSegments gives them)
// may be joined: each has a record whose digest its bytes match, all were
// made alike (every field of their records that decides the bytes and that
// all segments share), and their H.264 headers equal the first one's. One
// Problem for each thing wrong, naming the segments on each side.
std::vector<Problem> verifySegments(const std::string& dir, const std::vector<Segment>& segments);
