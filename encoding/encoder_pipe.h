// The outside video encoder: ffmpeg from PATH, fed raw frames through a pipe.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "children.h"
#include "file_names.h"
#include "picture_format.h"
#include "problem.h"
#include "stall_watch.h"
#include "stream_relay.h"
#include "temporary_files.h"

// What the encoder makes, and where.
struct EncoderOutput {
    FrameSize size;              // of the frames
    VideoStream stream = VideoStream::CAPTURE;
    std::string folder = ".";    // where the video goes
    std::string name;            // the video's name; "" for videoFileName(size, stream)
    bool joinable = false;       // a segment to be joined to others by stream copy
    bool quiet = false;          // the encoder's own messages not shown (a segment, benchmarks)
    bool holdStatistics = false; // its statistics line, drawn over itself, not shown (the capture shows its own)

    std::string videoName() const { return name.empty() ? videoFileName(size, stream) : name; }
};

// The encoder's arguments: raw RGB frames of the output's size (-s 1920x1080
// unless asked otherwise) at 60 frames per second from standard input, H.264
// into the video's name in its current folder, flipped because the rows
// arrive bottom row first. The capture's stream: libx264 -crf 10 -preset
// slow, 4:4:4. The web stream: the web picture's filter and coding
// (web_coding.h) after the flip. A joinable segment adds x264's stitchable
// option, which keeps its stream headers the same as every other segment's.
std::vector<std::string> encoderCommand(const EncoderOutput& output);

// The entries the encoder's environment has over this process's: colour
// for its messages where asked, and glibc's malloc told to keep the big
// frame buffers it frees for the next frame (MALLOC_MMAP_MAX_=0,
// MALLOC_TRIM_THRESHOLD_=536870912), each unless this process's environment
// sets it already. They change how fast the encoder runs, not what it makes.
std::vector<std::string> encoderEnvironment(bool colour);

// "the encoder ffmpeg", "the web encoder ffmpeg": the encoder of `stream`
// in messages.
std::string encoderName(VideoStream stream);

// Stays where it is while the encoder runs (its relay works on it).
struct EncoderPipe {
    Child child;              // the encoder
    int fd = -1;              // the write end of its standard input
    EncoderOutput output;
    Temporary video;          // the folder the encoder writes the video in until it is complete
    StreamRelay messages;     // its standard error, shown on this program's unless quiet
    std::string lastLine;     // once it has ended: the last line it wrote there (lastLine of its messages)
    bool stalled = false;     // it made no progress while finishing the video, and was ended
};

// Starts the encoder as a child (startChild), its standard input a pipe, in a
// temporary folder in the output's folder, so that the video appears there
// under its name only once it is complete (and an earlier video stays until
// then). Leftovers of captures that were killed are removed first. Its
// standard error is a pipe whose relay passes it on to this program's
// standard error (unless quiet), byte for byte: where that is a terminal
// that ffmpeg would colour its messages on, it is told to colour them still.
// Ignores SIGPIPE, so that a write to an encoder that died fails instead of
// ending the program. Its input pipe does not block: the frames go in by
// the calls below, which wait for it.
Problem openEncoderPipe(EncoderPipe& encoder, const EncoderOutput& output);

// What became of a frame written or moved into the encoder. Every wait on
// the way is watched (stall_watch.h): a child that stalls is ended.
enum class FrameMove {
    DONE,              // the encoder has the whole frame
    SOURCE_ENDED,      // the pipe it came from ended before the frame did
    SOURCE_STALLED,    // the child writing that pipe made no progress: it was ended
    ENCODER_FAILED,    // the encoder's pipe took no more (it ended)
    ENCODER_STALLED,   // the encoder made no progress: it was ended
};

struct MovedFrame {
    FrameMove end = FrameMove::DONE;
    size_t bytes = 0;   // of the frame in the encoder, a whole frame once DONE
    Problem problem;    // ENCODER_FAILED: the error's text ("Broken pipe"); a stall: stalledText
    VideoStream encoder = VideoStream::CAPTURE;   // ENCODER_...: the stream of the encoder that failed or stalled
};

// Writes one frame of the output size's bytes() (never SOURCE_...).
MovedFrame writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame);

// Moves the rest of a frame of the output size's bytes(), of which the
// encoder has `alreadyMoved` bytes, from the pipe `from`, which the child
// `source` writes, into the encoder's pipe without copying it through this
// process (splice). With a `second` encoder (of frames of the same size),
// which has as many bytes of the frame, each piece is first duplicated into
// its pipe without being taken from `from` (tee), then moved into the
// encoder's: both get the same bytes, and `bytes` counts the encoder's (the
// second has as many, or more when one of them failed). Waits on whichever
// side holds the frame up: `source` while its pipe is empty, an encoder
// while its pipe is full. A source that ended leaves both encoders with as
// many bytes.
MovedFrame moveEncoderFrame(EncoderPipe& encoder, EncoderPipe* second, int from, const Child& source,
                            size_t alreadyMoved = 0);

// Ends the encoder's input, so that it finishes the video. Does nothing the
// second time.
void endEncoderInput(EncoderPipe& encoder);

// Ends the encoder's input and waits for it to finish the video, then for
// the rest of its messages, keeping its last line in `lastLine`. An encoder that
// makes no progress meanwhile is ended (stall_watch.h), and `stalled`
// says so. The Problem says what went wrong with the encoder or the video
// ("ffmpeg exited with status 1", "ffmpeg left capture_1920x1080.mp4
// incomplete"), without the encoder's last line. The video stays in its
// temporary folder, for keepEncoderVideo or discardEncoderVideo.
Problem finishEncoderPipe(EncoderPipe& encoder);

// Puts the video that finishEncoderPipe found complete in place in its
// folder. The Problem says why it could not.
Problem keepEncoderVideo(EncoderPipe& encoder);

// Removes what the encoder wrote, unless it was put in place.
void discardEncoderVideo(EncoderPipe& encoder);

// finishEncoderPipe, then with `keep`, if the encoder exited with status 0
// and the video is complete, keepEncoderVideo; what is not kept is removed.
Problem closeEncoderPipe(EncoderPipe& encoder, bool keep);

// For a run that fails: ends the encoder at once, waits for it and removes
// its temporary folder.
void abandonEncoderPipe(EncoderPipe& encoder);
