// The outside video encoder: ffmpeg from PATH, fed raw frames through a pipe.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "file_names.h"
#include "picture_format.h"
#include "problem.h"
#include "temporary_files.h"

// The encoder's arguments: raw RGB frames of `size` (-s 1920x1080 unless
// asked otherwise) at 60 frames per second from standard input, H.264 into
// videoFileName(size) in its current folder, flipped because the rows arrive
// bottom row first.
std::vector<std::string> encoderCommand(const FrameSize& size);

struct EncoderPipe {
    FILE* stream = nullptr;   // the write end of the encoder's standard input
    pid_t pid = -1;
    FrameSize size;           // of the frames it takes
    Temporary video;          // the folder the encoder writes the video in until it is complete
};

// Starts the encoder as a child (startChild), its standard input a pipe, in a
// temporary folder in `folder`, so that the video appears there under its
// name only once it is complete (and an earlier video stays until then).
// Leftovers of captures that were killed are removed first. `quiet` discards
// the encoder's own messages (for benchmarks, which want only their figures).
// Ignores SIGPIPE, so that a write to an encoder that died fails instead of
// ending the program.
Problem openEncoderPipe(EncoderPipe& encoder, const FrameSize& size, const std::string& folder = ".",
                        bool quiet = false);

// Writes one frame of size.bytes() bytes and flushes it. The Problem says why
// the encoder did not take it all ("Broken pipe").
Problem writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame);

// Ends the encoder's input and waits for it. With `keep`, if it exited with
// status 0 and the video is complete, puts the video in place in its
// folder. Otherwise, or without `keep`, removes what the encoder wrote. The
// Problem says what went wrong with the encoder or the video ("ffmpeg exited
// with status 1").
Problem closeEncoderPipe(EncoderPipe& encoder, bool keep);

// For a run that fails: ends the encoder at once, waits for it and removes
// its temporary folder.
void abandonEncoderPipe(EncoderPipe& encoder);
