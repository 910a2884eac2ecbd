// The outside video encoder: ffmpeg from PATH, fed raw frames through a pipe.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "children.h"
#include "file_names.h"
#include "picture_format.h"
#include "problem.h"
#include "stream_relay.h"
#include "temporary_files.h"

// What the encoder makes, and where.
struct EncoderOutput {
    FrameSize size;              // of the frames
    std::string folder = ".";    // where the video goes
    std::string name;            // the video's name; "" for videoFileName(size)
    bool joinable = false;       // a segment to be joined to others by stream copy
    bool quiet = false;          // the encoder's own messages not shown (a segment, benchmarks)

    std::string videoName() const { return name.empty() ? videoFileName(size) : name; }
};

// The encoder's arguments: raw RGB frames of the output's size (-s 1920x1080
// unless asked otherwise) at 60 frames per second from standard input, H.264
// into the video's name in its current folder, flipped because the rows
// arrive bottom row first. A joinable segment adds x264's stitchable
// option, which keeps its stream headers the same as every other segment's.
std::vector<std::string> encoderCommand(const EncoderOutput& output);

// Stays where it is while the encoder runs (its relay works on it).
struct EncoderPipe {
    Child child;              // the encoder
    int fd = -1;              // the write end of its standard input
    EncoderOutput output;
    Temporary video;          // the folder the encoder writes the video in until it is complete
    StreamRelay messages;     // its standard error, shown on this program's unless quiet
    std::string said;         // once it has ended: the last line it wrote there (lastLine)
};

// Starts the encoder as a child (startChild), its standard input a pipe, in a
// temporary folder in the output's folder, so that the video appears there
// under its name only once it is complete (and an earlier video stays until
// then). Leftovers of captures that were killed are removed first. Its
// standard error is a pipe whose relay passes it on to this program's
// standard error (unless quiet), byte for byte: where that is a terminal
// that ffmpeg would colour its messages on, it is told to colour them still.
// Ignores SIGPIPE, so that a write to an encoder that died fails instead of
// ending the program.
Problem openEncoderPipe(EncoderPipe& encoder, const EncoderOutput& output);

// Writes one frame of the output size's bytes(). The Problem says why the
// encoder did not take it all ("Broken pipe").
Problem writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame);

// One frame moved from a pipe into the encoder (moveEncoderFrame): how many
// bytes came through before the pipe ended (a whole frame unless it ended
// early), and why the encoder did not take them, if it did not.
struct MovedFrame {
    size_t bytes = 0;
    Problem problem;
};

// Moves one frame of the output size's bytes() from the pipe `from` into
// the encoder's pipe without copying it through this process (splice).
MovedFrame moveEncoderFrame(EncoderPipe& encoder, int from);

// Ends the encoder's input and waits for it, then for the rest of its
// messages, keeping its last line in `said`. With `keep`, if it exited with
// status 0 and the video is complete, puts the video in place in its
// folder. Otherwise, or without `keep`, removes what the encoder wrote. The
// Problem says what went wrong with the encoder or the video ("ffmpeg exited
// with status 1"), without the encoder's last line.
Problem closeEncoderPipe(EncoderPipe& encoder, bool keep);

// For a run that fails: ends the encoder at once, waits for it and removes
// its temporary folder.
void abandonEncoderPipe(EncoderPipe& encoder);
