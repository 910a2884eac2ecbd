#include "encoder_pipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <string>
#include <unistd.h>

#include "children.h"
#include "descriptor_io.h"
#include "ffmpeg_run.h"
#include "frame_memory.h"
#include "interrupts.h"
#include "mp4_file.h"
#include "stall_watch.h"
#include "web_coding.h"

static const char* const ENCODER = "ffmpeg";

std::vector<std::string> encoderCommand(const EncoderOutput& output)
{
    std::vector<std::string> command = {
        ENCODER, "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", output.size.text(), "-pix_fmt", "rgb24",
        "-framerate", "60", "-i", "-",
    };
    const bool web = output.stream == VideoStream::WEB;
    const std::vector<std::string> coding = web ? webVideoCoding(output.size)
                                                : std::vector<std::string>{"-c:v", "libx264", "-crf", "10", "-preset",
                                                                           "slow"};
    command.insert(command.end(), coding.begin(), coding.end());
    if (output.threads > 0) {
        command.push_back("-threads");
        command.push_back(std::to_string(output.threads));
    }
    if (output.joinable) {
        command.push_back("-x264-params");
        command.push_back("stitchable=1");
    }
    const std::string filter = web ? "vflip," + webPictureFilter("") : "vflip";
    for (const std::string& arg : {std::string("-vf"), filter, output.videoName()}) command.push_back(arg);
    return command;
}

std::string encoderName(VideoStream stream)
{
    return std::string(stream == VideoStream::WEB ? "the web encoder " : "the encoder ") + ENCODER;
}

std::vector<std::string> encoderEnvironment(bool colour)
{
    std::vector<std::string> env;
    if (colour) env.push_back("AV_LOG_FORCE_COLOR=1");
    // ffmpeg reads each raw frame into a buffer of its own and frees it once
    // encoded (24.9 MB at 3840x2160). Were it given back to the system at each
    // free, the next frame's would be faulted in again page by page: a tenth
    // of the encoder's time at 2160p, in the kernel.
    addFrameMemorySettings(env);
    return env;
}

namespace {

// The video the encoder left at `path` is a complete MP4, else "ffmpeg left
// NAME incomplete": ffmpeg can exit with status 0 although writing the end
// of the file failed (a full disk).
Problem checkVideo(const std::string& path, const std::string& name)
{
    if (isCompleteMp4(path.c_str())) return {};
    return Problem{std::string(ENCODER) + " left " + name + " incomplete"};
}

}  // namespace

Problem openEncoderPipe(EncoderPipe& encoder, const EncoderOutput& output)
{
    encoder.output = output;
    FileChild& child = encoder.child;
    child = FileChild{};
    child.name = encoderName(output.stream);
    child.child.args = encoderCommand(output);
    child.child.searchPath = true;
    // ffmpeg colours its messages when its standard error is a terminal and
    // TERM is set; through the relay's pipe it is told so.
    child.child.env = encoderEnvironment(!output.quiet && isatty(STDERR_FILENO) && std::getenv("TERM"));
    child.checkFile = checkVideo;
    FileChildPlace place;
    place.folder = output.folder;
    place.fileName = output.videoName();
    place.leftover = "the unfinished video of a capture that was killed";
    place.messagesTo = output.quiet ? -1 : STDERR_FILENO;
    place.holdRedrawnLines = output.holdStatistics;
    return startFileChild(child, place);
}

namespace {

// Waits until the encoder's pipe takes more; false once the encoder has
// stalled and was ended, as `moved` then says.
bool awaitEncoder(EncoderPipe& encoder, StallWatch& watch, MovedFrame& moved)
{
    if (awaitReady(watch, encoder.child.fd, POLLOUT)) return true;
    killChild(encoder.child.child.pid);
    moved.end = FrameMove::ENCODER_STALLED;
    moved.encoder = encoder.output.stream;
    moved.problem = Problem{stalledText(watch, encoderName(encoder.output.stream))};
    return false;
}

// How a frame ends whose pipe into `encoder` failed with `error`.
void encoderFailed(const EncoderPipe& encoder, int error, MovedFrame& moved)
{
    moved.end = FrameMove::ENCODER_FAILED;
    moved.encoder = encoder.output.stream;
    moved.problem = Problem{std::strerror(error)};
}

// Writes the frame into one encoder.
MovedFrame writeOneEncoder(EncoderPipe& encoder, const unsigned char* frame)
{
    MovedFrame moved;
    const size_t bytes = encoder.output.size.bytes();
    StallWatch watch;
    bool watching = false;
    while (moved.bytes < bytes) {
        const ssize_t n = write(encoder.child.fd, frame + moved.bytes, bytes - moved.bytes);
        if (n > 0) {
            moved.bytes += size_t(n);
            watching = false;
        } else if (n < 0 && errno == EAGAIN) {
            if (!watching) watchChild(watch, encoder.child.child.pid);
            watching = true;
            if (!awaitEncoder(encoder, watch, moved)) return moved;
        } else if (n == 0 || errno != EINTR) {
            encoderFailed(encoder, n == 0 ? EIO : errno, moved);
            return moved;
        }
    }
    return moved;
}

}  // namespace

MovedFrame writeEncoderFrame(std::span<EncoderPipe* const> encoders, const unsigned char* frame)
{
    MovedFrame first;
    for (size_t k = 0; k < encoders.size(); ++k) {
        MovedFrame moved = writeOneEncoder(*encoders[k], frame);
        if (k == 0) first = moved;
        if (moved.end != FrameMove::DONE) return moved;
    }
    return first;
}

MovedFrame moveEncoderFrame(std::span<EncoderPipe* const> encoders, int from, const Child& source,
                            size_t alreadyMoved)
{
    MovedFrame moved;
    moved.bytes = alreadyMoved;
    EncoderPipe& first = *encoders[0];
    const size_t bytes = first.output.size.bytes();
    // The bytes of the frame each other encoder has: those past moved.bytes
    // are still at the head of `from`, duplicated into it already.
    size_t teed[MAX_ENCODERS];
    const size_t others = encoders.size() - 1;
    for (size_t k = 0; k < others; ++k) teed[k] = alreadyMoved;
    StallWatch watch;
    pid_t watched = -1;   // the child the watch is on, until bytes move again
    while (moved.bytes < bytes) {
        // An encoder that has no more than the first is given the bytes from
        // the head of `from` (tee); then the first takes no more than the
        // least that any other has.
        size_t behind = others, least = bytes;
        for (size_t k = 0; k < others; ++k) {
            if (teed[k] == moved.bytes && behind == others) behind = k;
            least = std::min(least, teed[k]);
        }
        const bool duplicate = behind < others;
        EncoderPipe& to = duplicate ? *encoders[behind + 1] : first;
        const ssize_t n = duplicate ? tee(from, to.child.fd, bytes - moved.bytes, SPLICE_F_NONBLOCK)
                                    : splice(from, nullptr, first.child.fd, nullptr, least - moved.bytes,
                                             SPLICE_F_MOVE | SPLICE_F_MORE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            (duplicate ? teed[behind] : moved.bytes) += size_t(n);
            watched = -1;
            continue;
        }
        // Only an empty pipe whose writer has gone gives nothing: bytes that
        // were duplicated are still in it.
        if (n == 0) {
            moved.end = FrameMove::SOURCE_ENDED;
            return moved;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            encoderFailed(to, errno, moved);
            return moved;
        }
        // Nothing moved: the source's pipe is empty, or else the encoder's is full.
        pollfd sourcePipe = {from, POLLIN, 0};
        const bool sourceEmpty = poll(&sourcePipe, 1, 0) == 0;
        const pid_t waitingOn = sourceEmpty ? source.pid : to.child.child.pid;
        if (waitingOn != watched) watchChild(watch, waitingOn);
        watched = waitingOn;
        if (!sourceEmpty) {
            if (!awaitEncoder(to, watch, moved)) return moved;
        } else if (!awaitReady(watch, from, POLLIN)) {
            killChild(source.pid);
            moved.end = FrameMove::SOURCE_STALLED;
            moved.problem = Problem{stalledText(watch, source.name)};
            return moved;
        }
    }
    return moved;
}
