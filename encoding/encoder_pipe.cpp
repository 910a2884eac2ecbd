#include "encoder_pipe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "children.h"
#include "interrupts.h"
#include "mp4_file.h"
#include "scope_exit.h"

static const char* const ENCODER = "ffmpeg";

std::vector<std::string> encoderCommand(const EncoderOutput& output)
{
    std::vector<std::string> command = {
        ENCODER, "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", output.size.text(), "-pix_fmt", "rgb24",
        "-framerate", "60", "-i", "-", "-c:v", "libx264", "-crf", "10", "-preset", "slow",
    };
    if (output.joinable) {
        command.push_back("-x264-params");
        command.push_back("stitchable=1");
    }
    for (const std::string& arg : {std::string("-vf"), std::string("vflip"), output.videoName()})
        command.push_back(arg);
    return command;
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
    ScopeExit discardOnFailure([&] {
        if (encoder.pid < 0) discardTemporary(encoder.video);
    });

    // Both ends close on exec: the encoder gets only its standard input.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return cannotStart(std::strerror(errno));
    // A frame is megabytes: a bigger pipe hands it over in fewer pieces, with
    // fewer switches between the capture and the encoder. Where the system
    // refuses, the default pipe serves as well, only slower.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);

    std::vector<std::string> command = encoderCommand(output);
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ChildStart start;
    start.program = ENCODER;
    start.searchPath = true;
    start.argv = argv.data();
    start.stdinFd = ends[0];
    start.workFolderFd = encoder.video.fd;
    start.stderrFd = output.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    pid_t pid = -1;
    const int error = startChild(start, pid);
    close(ends[0]);
    if (start.stderrFd >= 0) close(start.stderrFd);
    if (error != 0) {
        close(ends[1]);
        return cannotStart(describeStartError(start, error));
    }
    encoder.stream = fdopen(ends[1], "wb");
    if (!encoder.stream) {
        const int fdopenError = errno;
        close(ends[1]);
        waitForChild(pid);
        return cannotStart(std::strerror(fdopenError));
    }
    encoder.pid = pid;
    return {};
}

Problem writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame)
{
    errno = 0;
    const size_t bytes = encoder.output.size.bytes();
    if (std::fwrite(frame, 1, bytes, encoder.stream) == bytes && std::fflush(encoder.stream) == 0) return {};
    return Problem{std::strerror(errno ? errno : EIO)};
}

MovedFrame moveEncoderFrame(EncoderPipe& encoder, int from)
{
    MovedFrame moved;
    const size_t bytes = encoder.output.size.bytes();
    // Every write to the stream is flushed at once, so nothing waits in its
    // buffer: the frame follows the earlier ones on the descriptor itself.
    const int to = fileno(encoder.stream);
    while (moved.bytes < bytes) {
        const ssize_t n = splice(from, nullptr, to, nullptr, bytes - moved.bytes, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (n > 0) {
            moved.bytes += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            moved.problem = Problem{std::strerror(errno)};
            break;
        }
    }
    return moved;
}

Problem closeEncoderPipe(EncoderPipe& encoder, bool keep)
{
    // A failed close only means that buffered bytes did not get through; the
    // encoder's own exit status tells what became of the video.
    if (encoder.stream) std::fclose(encoder.stream);
    encoder.stream = nullptr;
    ScopeExit discard([&] { discardTemporary(encoder.video); });
    if (encoder.pid < 0) return {};
    const int status = waitForChild(encoder.pid);
    encoder.pid = -1;
    Problem problem{describeChildExit(ENCODER, status)};
    const std::string video = encoder.output.videoName();
    // ffmpeg can exit with status 0 although writing the end of the file
    // failed (a full disk): the file itself tells.
    if (!problem && !isCompleteMp4(temporaryPath(encoder.video).c_str()))
        problem.what = std::string(ENCODER) + " left " + video + " incomplete";
    if (!problem && keep) {
        if (Problem why = commitTemporary(encoder.video))
            problem.what = "cannot move " + video + " into place: " + why.what;
    }
    return problem;
}

void abandonEncoderPipe(EncoderPipe& encoder)
{
    killChild(encoder.pid);
    (void)closeEncoderPipe(encoder, false);
}
