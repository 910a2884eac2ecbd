// The record of a segment: what it holds and what made it, in a small text
// file beside it (segment_1920x1080_0000_0599.mp4.record), so that a rerun
// keeps a segment only when this host would make the same bytes, and the
// join joins only segments that belong together and are as they were made.
//
// The fields that decide the bytes are compared; the others say what made
// the segment, for people. Nothing that leaves the bytes alone (a change to
// a document, the build's commit) is compared.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"
#include "segments.h"

struct SegmentRecord {
    FrameSize size;
    FrameRange frames;
    std::string program;           // the program and its version, for people
    std::string renderer;          // the GL renderer and version, for people
    std::string fingerprint;       // SHA-256 of probe tiles as this host draws them
    std::string shader;            // SHA-256 of the scene shader's text
    std::string times;             // SHA-256 of the frames' times in milliseconds
    std::string encoder;           // ffmpeg's and x264's versions
    std::string encoderArguments;  // the encoder's command, the file name left out
    double seconds = 0;            // how long it took to render and encode
    std::string sha256;            // SHA-256 of the segment file
};

// The record's file name for a segment file name: "<segment>.record".
std::string recordFileName(const std::string& segmentName);

// The record as its file holds it: a first line naming the format, then a
// "name: value" line for each field.
std::string recordText(const SegmentRecord& record);

// Reads a record's text. The Problem says what is wrong with it.
Problem parseRecord(const std::string& text, SegmentRecord& record);

// Reads the record file at `path`. The Problem says why there is none.
Problem readRecord(const std::string& path, SegmentRecord& record);

// The first field that decides the bytes in which `a` and `b` differ, as
// "the renderer's fingerprint" or "the encoder's arguments"; "" when they
// agree. With `sameFrames`, the size, the frames and their times count too;
// without it only what every segment of one capture shares.
std::string recordDifference(const SegmentRecord& a, const SegmentRecord& b, bool sameFrames);

// The fields of `record` that decide the bytes, each as recordDifference
// names it and its value; with `sameFrames` the size, frames and times too.
struct RecordField {
    std::string what;
    std::string value;
};
std::vector<RecordField> comparedFields(const SegmentRecord& record, bool sameFrames);

// The SHA-256 of the times of `frames` (each frame's t in whole
// milliseconds, as the frame clock gives it).
std::string frameTimesDigest(const FrameRange& frames);

// The SHA-256 of the file at `path`. The Problem says why it cannot be read.
Problem fileDigest(const std::string& path, std::string& digest);

// Writes the record as `name` in `folder`, put in place only when whole
// (a temporary, committed). The Problem says why it could not.
Problem writeRecord(const std::string& folder, const std::string& name, const SegmentRecord& record);
