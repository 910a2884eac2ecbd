// The outside video encoder: ffmpeg from PATH, fed raw frames through a pipe.
#pragma once

#include <string>
#include <span>
#include <vector>

#include "children.h"
#include "file_children.h"
#include "frame_pipes.h"
#include "encoder_threads.h"
#include "file_names.h"
#include "picture_format.h"
#include "problem.h"

// What the encoder makes, and where.
struct EncoderOutput {
    FrameSize size;              // of the frames
    VideoStream stream = VideoStream::CAPTURE;
    std::string folder = ".";    // where the video goes
    std::string name;            // the video's name; "" for videoFileName(size, stream)
    bool joinable = false;       // a segment to be joined to others by stream copy
    bool quiet = false;          // the encoder's own messages not shown (a segment, benchmarks)
    bool holdStatistics = false; // its statistics line, drawn over itself, not shown (the capture shows its own)
    int threads = 0;             // the encoder's threads (-threads N); 0: not named, x264 chooses

    std::string videoName() const { return name.empty() ? videoFileName(size, stream) : name; }
};

// The encoder's arguments: raw RGB frames of the output's size (-s 1920x1080
// unless asked otherwise) at 60 frames per second from standard input, H.264
// into the video's name in its current folder, flipped because the rows
// arrive bottom row first. The capture's stream: libx264 -crf 10 -preset
// slow, 4:4:4. The web stream: the web picture's filter and coding
// (web_coding.h) after the flip. A joinable segment adds x264's stitchable
// option, which keeps its stream headers the same as every other segment's.
// With `threads`, -threads N after the coding options.
std::vector<std::string> encoderCommand(const EncoderOutput& output);

// The entries the encoder's environment has over this process's: colour
// for its messages where asked, and the settings of glibc's malloc for a
// child that works on frames (frame_memory.h): the big frame buffers it
// frees kept for the next frame, the heap in huge pages. They change how
// fast the encoder runs, not what it makes.
std::vector<std::string> encoderEnvironment(bool colour);

// "the encoder ffmpeg", "the web encoder ffmpeg": the encoder of `stream`
// in messages.
std::string encoderName(VideoStream stream);

// The most streams a capture encodes from the same frames.
constexpr int MAX_ENCODERS = 4;

// The most bytes of frames that the pipes from a render worker into the
// encoders hold between them: the worker's own pipe and each encoder's. A
// worker that hands its frames over by their pages (frame_pipes.h) writes a
// buffer again only once this many bytes more have gone after it.
constexpr size_t FRAME_BYTES_ON_THE_WAY = (1 + MAX_ENCODERS) * FRAME_PIPE_BYTES;

// One encoder: a child that writes the video (file_children.h). It stays
// where it is while the encoder runs (its relay works on it).
struct EncoderPipe {
    FileChild child;
    EncoderOutput output;
};

// Starts the encoder (startFileChild) with its command and environment, in a
// temporary folder in the output's folder, so that the video appears there
// under its name only once it is complete (and an earlier video stays until
// then); leftovers of captures that were killed are removed first. Its
// standard error is passed on to this program's (unless quiet), byte for
// byte: where that is a terminal that ffmpeg would colour its messages on,
// it is told to colour them still. When the encoder is finished
// (finishFileChildren), a video that is no complete MP4 is a failure of it.
Problem openEncoderPipe(EncoderPipe& encoder, const EncoderOutput& output);

// What became of a frame written or moved into the encoders. Every wait on
// the way is watched (stall_watch.h): a child that stalls is ended.
enum class FrameMove {
    DONE,              // every encoder has the whole frame
    SOURCE_ENDED,      // the pipe it came from ended before the frame did
    SOURCE_STALLED,    // the child writing that pipe made no progress: it was ended
    ENCODER_FAILED,    // an encoder's pipe took no more (it ended)
    ENCODER_STALLED,   // an encoder made no progress: it was ended
};

struct MovedFrame {
    FrameMove end = FrameMove::DONE;
    size_t bytes = 0;   // of the frame in the first encoder, a whole frame once DONE
    Problem problem;    // ENCODER_FAILED: the error's text ("Broken pipe"); a stall: stalledText
    VideoStream encoder = VideoStream::CAPTURE;   // ENCODER_...: the stream of the encoder that failed or stalled
};

// Writes one frame of the outputs' size bytes() into each encoder in turn
// (never SOURCE_...); on a failure `bytes` counts what the encoder that
// failed took.
MovedFrame writeEncoderFrame(std::span<EncoderPipe* const> encoders, const unsigned char* frame);

// Moves the rest of a frame of the outputs' size bytes(), of which each
// encoder has `alreadyMoved` bytes, from the pipe `from`, which the child
// `source` writes, into the encoders' pipes without copying it through this
// process: the bytes are first duplicated into each encoder but the first
// (tee), without being taken from `from`, then moved into the first one's
// (splice), never more than every other has, so that all get the same
// bytes; `bytes` counts the first one's (the others have as many, or more
// when one of them failed). Waits on whichever side holds the frame up:
// `source` while its pipe is empty, an encoder while its pipe is full. A
// source that ended leaves every encoder with as many bytes.
MovedFrame moveEncoderFrame(std::span<EncoderPipe* const> encoders, int from, const Child& source,
                            size_t alreadyMoved = 0);
