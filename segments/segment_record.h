// The record of a segment: what it holds and what made it, in a small text
// file beside it (segment_1920x1080_0000_0599.mp4.record), so that a segment
// is kept and joined only when it was made as the folder's renderer makes
// it (folder_renderer.h), holds the bytes it was made with, and meets its
// neighbours at the seams (segment_judge.h).
#pragma once

#include <string>

#include "file_digest.h"
#include "picture_format.h"
#include "problem.h"
#include "segments.h"

struct SegmentRecord {
    FrameSize size;
    FrameRange frames;
    std::string host;              // the host that made it, as it names itself
    std::string program;           // the program and its version, for people
    std::string renderer;          // the GL renderer and version, for people
    std::string fingerprint;       // SHA-256 of probe tiles as the host draws them
    std::string shader;            // SHA-256 of the scene shader's text
    std::string times;             // SHA-256 of the frames' times in milliseconds
    std::string encoder;           // ffmpeg's and x264's versions
    std::string encoderArguments;  // the encoder's command, the file name and its threads left out
    // How many threads the encoder ran with (ffmpeg's -threads): they change
    // a segment's bytes, not its pictures or its stream headers, so they are
    // recorded and not judged. 0: not recorded, as in records of earlier
    // builds, which have no such line.
    int encoderThreads = 0;
    std::string firstFrame;        // SHA-256 of its first frame's bytes as drawn
    std::string nextFrame;         // SHA-256 of the frame after its range as the host drew it, or NO_NEXT_FRAME
    double seconds = 0;            // how long it took to render and encode
    std::string sha256;            // SHA-256 of the segment file
};

// The next frame of a segment that ends with the capture's last frame.
constexpr const char* NO_NEXT_FRAME = "none";

// The record's file name for a segment file name: "<segment>.record".
std::string recordFileName(const std::string& segmentName);

// The record as its file holds it (record_text.h), its first line
// "mirasynth segment record 2".
std::string recordText(const SegmentRecord& record);

// The most seconds a record may say a segment took: 1000 days.
constexpr double MAX_RECORD_SECONDS = 1000 * 86400.0;

// A record read: the record, or what is wrong with it.
struct RecordRead {
    SegmentRecord record;
    Problem problem;
    // The record is there and is broken (the problem names the line, as
    // record_text.h says, or the field it lacks): not a record of another
    // build's format, nor one that cannot be read at all.
    bool damaged = false;
};

// Reads a record's text, each field in its form: the size and the frames
// as the options take them, the digests as 64 lowercase hexadecimal digits
// ("next frame" NO_NEXT_FRAME exactly when its last frame is the capture's),
// the host, the encoder and its arguments not empty, the seconds a number
// from 0 to MAX_RECORD_SECONDS with digits only ("12.5"), the encoder's
// threads, where there, a whole number from 1 to MAX_ENCODER_THREADS. The
// Problem says what is wrong with it: "line 12: its first frame is no
// SHA-256: $(touch x)"; a record of an earlier build's format is none, and
// not damaged.
RecordRead parseRecord(const std::string& text);

// Reads the record file at `path`. The Problem says why there is none
// ("No such file or directory", or what parseRecord says).
RecordRead readRecord(const std::string& path);

// The SHA-256 of the times of `frames` (each frame's t in whole
// milliseconds, as the frame clock gives it).
std::string frameTimesDigest(const FrameRange& frames);

// Writes the record as `name` in `folder`, put in place only when whole (a
// temporary, committed). The Problem says why it could not, or that the
// record would not be read back ("it would not be read back: line 4: it
// holds a byte that is no text: \x09"), and then writes nothing.
Problem writeRecord(const std::string& folder, const std::string& name, const SegmentRecord& record);
