#include "encoder_pipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "children.h"
#include "descriptor_io.h"
#include "ffmpeg_run.h"
#include "interrupts.h"
#include "mp4_file.h"
#include "scope_exit.h"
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
    // encoded. glibc gives a buffer that big (24.9 MB at 3840x2160) back to
    // the system at each free, and the next frame's is faulted in again page
    // by page: at 2160p a tenth of the encoder's time, in the kernel. Kept in
    // the encoder's heap, the same memory serves every frame. A setting of
    // the user's own stays as it is.
    const char* const keepFreedBuffers[][2] = {{"MALLOC_MMAP_MAX_", "0"}, {"MALLOC_TRIM_THRESHOLD_", "536870912"}};
    for (const auto& [name, value] : keepFreedBuffers)
        if (!std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

static Problem cannotStart(const std::string& reason)
{
    return Problem{std::string("cannot start the encoder ") + ENCODER + ": " + reason};
}

Problem openEncoderPipe(EncoderPipe& encoder, const EncoderOutput& output)
{
    ignoreBrokenPipes();
    encoder = EncoderPipe{};
    encoder.output = output;
    const std::string video = output.videoName();
    if (Problem why = createTemporary(encoder.video, output.folder, video, TemporaryKind::FOLDER,
                                      "the unfinished video of a capture that was killed"))
        return Problem{"cannot make a folder for " + video + ": " + why.what};

    Child& child = encoder.child;
    child.args = encoderCommand(output);
    child.searchPath = true;
    child.in.kind = StreamKind::PIPE;
    child.err.kind = StreamKind::PIPE;
    // ffmpeg colours its messages when its standard error is a terminal and
    // TERM is set; through the relay's pipe it is told so.
    child.env = encoderEnvironment(!output.quiet && isatty(STDERR_FILENO) && std::getenv("TERM"));
    child.workFolderFd = encoder.video.fd;
    if (Problem why = startChild(child)) {
        discardTemporary(encoder.video);
        return cannotStart(why.what);
    }
    encoder.fd = child.in.fd;
    fcntl(encoder.fd, F_SETFL, fcntl(encoder.fd, F_GETFL) | O_NONBLOCK);
    if (Problem why =
            startRelay(encoder.messages, child.err.fd, output.quiet ? -1 : STDERR_FILENO, output.holdStatistics)) {
        abandonEncoderPipe(encoder);
        return cannotStart(why.what);
    }
    // A frame is megabytes: a bigger pipe hands it over in fewer pieces, with
    // fewer switches between the capture and the encoder. Where the system
    // refuses, the default pipe serves as well, only slower.
    fcntl(encoder.fd, F_SETPIPE_SZ, 1 << 20);
    return {};
}

namespace {

// Waits until the encoder's pipe takes more; false once the encoder has
// stalled and was ended, as `moved` then says.
bool awaitEncoder(EncoderPipe& encoder, StallWatch& watch, MovedFrame& moved)
{
    if (awaitReady(watch, encoder.fd, POLLOUT)) return true;
    killChild(encoder.child.pid);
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

}  // namespace

MovedFrame writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame)
{
    MovedFrame moved;
    const size_t bytes = encoder.output.size.bytes();
    StallWatch watch;
    bool watching = false;
    while (moved.bytes < bytes) {
        const ssize_t n = write(encoder.fd, frame + moved.bytes, bytes - moved.bytes);
        if (n > 0) {
            moved.bytes += size_t(n);
            watching = false;
        } else if (n < 0 && errno == EAGAIN) {
            if (!watching) watchChild(watch, encoder.child.pid);
            watching = true;
            if (!awaitEncoder(encoder, watch, moved)) return moved;
        } else if (n == 0 || errno != EINTR) {
            encoderFailed(encoder, n == 0 ? EIO : errno, moved);
            return moved;
        }
    }
    return moved;
}

MovedFrame moveEncoderFrame(EncoderPipe& encoder, EncoderPipe* second, int from, const Child& source,
                            size_t alreadyMoved)
{
    MovedFrame moved;
    moved.bytes = alreadyMoved;
    const size_t bytes = encoder.output.size.bytes();
    // The bytes of the frame the second encoder has: those past moved.bytes
    // are still at the head of `from`, duplicated into it already.
    size_t teed = alreadyMoved;
    StallWatch watch;
    pid_t watched = -1;   // the child the watch is on, until bytes move again
    while (moved.bytes < bytes) {
        // Bytes that the second encoder has not got yet are duplicated into
        // its pipe first, without being taken from `from` (tee); then those
        // same bytes, no more, are moved on into the encoder's.
        const bool duplicate = second && teed == moved.bytes;
        EncoderPipe& to = duplicate ? *second : encoder;
        const ssize_t n = duplicate ? tee(from, second->fd, bytes - teed, SPLICE_F_NONBLOCK)
                                    : splice(from, nullptr, encoder.fd, nullptr,
                                             (second ? teed : bytes) - moved.bytes,
                                             SPLICE_F_MOVE | SPLICE_F_MORE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            (duplicate ? teed : moved.bytes) += size_t(n);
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
        const pid_t waitingOn = sourceEmpty ? source.pid : to.child.pid;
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

void endEncoderInput(EncoderPipe& encoder)
{
    if (encoder.fd >= 0) close(encoder.fd);
    encoder.fd = -1;
}

Problem finishEncoderPipe(EncoderPipe& encoder)
{
    // Closing the pipe ends the encoder's input; its own exit status tells
    // what became of the video.
    endEncoderInput(encoder);
    if (encoder.child.pid < 0) {
        finishRelay(encoder.messages);
        return {};
    }
    StallWatch watch;
    Problem problem = finishWatchedChild(encoder.child, watch, encoder.stalled);
    if (encoder.stalled) problem.what = stalledText(watch, encoderName(encoder.output.stream));
    finishRelay(encoder.messages);
    encoder.lastLine = lastLine(encoder.messages.tail);
    // ffmpeg can exit with status 0 although writing the end of the file
    // failed (a full disk): the file itself tells.
    if (!problem && !isCompleteMp4(temporaryPath(encoder.video).c_str()))
        problem.what = std::string(ENCODER) + " left " + encoder.output.videoName() + " incomplete";
    return problem;
}

Problem keepEncoderVideo(EncoderPipe& encoder)
{
    if (Problem why = commitTemporary(encoder.video))
        return Problem{"cannot move " + encoder.output.videoName() + " into place: " + why.what};
    return {};
}

void discardEncoderVideo(EncoderPipe& encoder)
{
    discardTemporary(encoder.video);
}

Problem closeEncoderPipe(EncoderPipe& encoder, bool keep)
{
    ScopeExit discard([&] { discardEncoderVideo(encoder); });
    const bool running = encoder.child.pid >= 0;   // else there is nothing to keep
    Problem problem = finishEncoderPipe(encoder);
    if (!problem && keep && running) problem = keepEncoderVideo(encoder);
    return problem;
}

void abandonEncoderPipe(EncoderPipe& encoder)
{
    killChild(encoder.child.pid);
    (void)closeEncoderPipe(encoder, false);
}
