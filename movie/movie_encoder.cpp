#include "movie_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "children.h"

namespace {

// The encoder turned the shader's RGB into Y'CbCr with the BT.601 matrix
// and limited range and tagged nothing. The RGB is meant for an sRGB
// display: BT.709 primaries, the sRGB transfer. The tags say all four.
const char* const CAPTURE_COLOUR_TAGS =
    "h264_metadata=video_full_range_flag=0:colour_primaries=1:transfer_characteristics=13:matrix_coefficients=6";

// The web version: back to RGB with the capture's matrix, then BT.709
// Y'CbCr, limited range, with chroma at half size both ways.
const char* const WEB_PICTURE =
    "zscale=matrixin=170m:rangein=limited:matrix=709:range=limited:filter=spline36,format=yuv420p";

// Shows ffmpeg's progress ("out_time_us=..." lines of -progress) as a share
// of the movie's length: on a terminal one line kept up to date, otherwise a
// line every tenth.
void followProgress(int fd, double seconds, const char* what)
{
    const bool terminal = isatty(STDOUT_FILENO);
    std::string pending;
    int shown = -1;
    char part[4096];
    ssize_t n;
    while ((n = read(fd, part, sizeof part)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(part, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("out_time_us=", 0) != 0) continue;
            const double done = std::atof(line.c_str() + 12) / 1e6;
            int percent = int(std::floor(100.0 * std::min(std::max(done / seconds, 0.0), 1.0)));
            if (!terminal) percent -= percent % 10;
            if (percent == shown) continue;
            shown = percent;
            std::printf(terminal ? "\r%s: %3d%%" : "%s: %d%%\n", what, percent);
            std::fflush(stdout);
        }
    }
    if (terminal && shown >= 0) std::printf("\n");
}

// What ffmpeg said on standard error: its last line, for a message.
std::string lastLine(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char part[4096];
    ssize_t n;
    while ((n = read(fd, part, sizeof part)) > 0) text.append(part, size_t(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

std::vector<std::string> movieCommand(const std::string& video, const std::string& sound, const std::string& out,
                                      bool web)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats",
                                     "-progress", "pipe:1", "-y", "-i", "file:" + video,
                                     "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", "file:" + sound,
                                     "-map", "0:v:0", "-map", "1:a:0"};
    if (web) {
        for (const char* arg : {"-vf", WEB_PICTURE, "-c:v", "libx264", "-preset", "slow", "-crf", "16",
                                "-profile:v", "high", "-pix_fmt", "yuv420p", "-color_primaries", "bt709",
                                "-color_trc", "iec61966-2-1", "-colorspace", "bt709", "-color_range", "tv"})
            args.push_back(arg);
    } else {
        for (const char* arg : {"-c:v", "copy", "-bsf:v", CAPTURE_COLOUR_TAGS}) args.push_back(arg);
    }
    for (const char* arg : {"-c:a", "aac", "-b:a", "320k", "-ar", "44100", "-ac", "2", "-movflags", "+faststart",
                            "-f", "mp4"})
        args.push_back(arg);
    args.push_back("file:" + out);
    return args;
}

Problem runMovieEncoder(std::vector<std::string> args, const std::vector<int>& passFds, double seconds,
                        const char* what, const std::string& movie)
{
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int said = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    int progress[2];
    if (said < 0 || pipe2(progress, O_CLOEXEC) != 0) {
        const int error = errno;
        if (said >= 0) close(said);
        return Problem{std::string("cannot run ffmpeg: ") + std::strerror(error)};
    }
    ChildStart start;
    start.program = "ffmpeg";
    start.searchPath = true;
    start.argv = argv.data();
    start.stdoutFd = progress[1];
    start.stderrFd = said;
    start.passFds = passFds.data();
    start.passFdCount = int(passFds.size());
    pid_t pid = -1;
    const int error = startChild(start, pid);
    close(progress[1]);
    if (error == 0) followProgress(progress[0], seconds, what);
    close(progress[0]);
    if (error != 0) {
        close(said);
        return Problem{"cannot run ffmpeg: " + describeStartError(start, error)};
    }
    Problem problem{describeChildExit("ffmpeg", waitForChild(pid))};
    if (problem) {
        const std::string told = lastLine(said);
        if (!told.empty()) problem.what += ": " + told;
        problem.what = "cannot make " + movie + ": " + problem.what;
    }
    close(said);
    return problem;
}
