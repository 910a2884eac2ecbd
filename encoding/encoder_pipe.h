// The outside video encoder: ffmpeg from PATH, fed raw frames through a pipe.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

constexpr const char* VIDEO_FILE_NAME = "capture_1920x1080.mp4";

// The encoder's argument vector, NULL-terminated: raw 1920x1080 RGB at 60
// frames per second from standard input, H.264 into VIDEO_FILE_NAME in the
// current folder, flipped because the rows arrive bottom row first.
extern const char* const ENCODER_COMMAND[];

struct EncoderPipe {
    FILE* stream = nullptr;   // the write end of the encoder's standard input
    pid_t pid = -1;
    std::string workFolder;   // where the encoder writes the video until it is complete
    std::string videoPath;    // where the complete video goes: the folder current at the start
    int folderLock = -1;      // holds a lock on workFolder: it belongs to a running capture
};

// Starts the encoder without a shell, its standard input a pipe, as a child
// that cannot outlive this process (see startChild). Ignores SIGPIPE in this
// process, so that a write to an encoder that died fails instead of killing
// it. The encoder runs in a temporary folder inside the current one, so that
// the video appears under its name only once it is complete (and a previous
// video stays until then); that folder is tracked for endAtOnce. A temporary
// folder left there by a capture that was killed is removed first, with a
// line on standard error. On failure prints one line to standard error and
// returns false. `quiet` discards the encoder's own messages (for
// benchmarks, which want only their figures).
bool openEncoderPipe(EncoderPipe& encoder, bool quiet = false);

// Writes one frame of FRAME_BYTES bytes and flushes it. Returns false, with
// errno set, if the encoder does not take it all.
bool writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame);

// Ends the encoder's input and waits for it. If it exited with status 0 and
// the video is complete, moves the video into the current folder and returns
// "". Otherwise removes what the encoder left and returns what went wrong
// ("ffmpeg exited with status 1").
std::string closeEncoderPipe(EncoderPipe& encoder);

// For a run that fails before any frame: ends the encoder at once, waits for
// it and removes its temporary folder.
void abandonEncoderPipe(EncoderPipe& encoder);
