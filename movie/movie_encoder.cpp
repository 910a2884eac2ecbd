#include "movie_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ffmpeg_run.h"
#include "web_coding.h"

namespace {

// The encoder turned the shader's RGB into Y'CbCr with the BT.601 matrix
// and limited range and tagged nothing. The RGB is meant for an sRGB
// display: BT.709 primaries, the sRGB transfer. The tags say all four.
const char* const CAPTURE_COLOUR_TAGS =
    "h264_metadata=video_full_range_flag=0:colour_primaries=1:transfer_characteristics=13:matrix_coefficients=6";

// The web version: the capture's Y'CbCr read with its own matrix and
// range, turned into the web picture.
const char* const CAPTURE_PICTURE = "matrixin=170m:rangein=limited:";

// The sound as the movie carries it: AAC-LC, 320 kb/s, 44100 Hz, stereo.
const char* const SOUND_CODING[] = {"-c:a", "aac", "-b:a", "320k", "-ar", "44100", "-ac", "2"};

// The mixed sound as it is handed over: raw 32-bit floats, 44100 Hz, stereo.
const char* const MIX_FORMAT[] = {"-f", "f32le", "-ar", "44100", "-ac", "2"};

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

}  // namespace

std::vector<std::string> soundCommand(const std::string& sound, const std::string& out)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
    args.insert(args.end(), std::begin(MIX_FORMAT), std::end(MIX_FORMAT));
    args.push_back("-i");
    args.push_back("file:" + sound);
    args.insert(args.end(), std::begin(SOUND_CODING), std::end(SOUND_CODING));
    for (const char* arg : {"-f", "mp4"}) args.push_back(arg);
    args.push_back("file:" + out);
    return args;
}

std::vector<std::string> loudnessCommand(const std::vector<std::string>& format, const std::string& input)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats"};
    args.insert(args.end(), format.begin(), format.end());
    for (const std::string& arg : {std::string("-i"), "file:" + input, std::string("-map"), std::string("0:a:0"),
                                   std::string("-af"), std::string("ebur128=peak=true"), std::string("-f"),
                                   std::string("null"), std::string("-")})
        args.push_back(arg);
    return args;
}

std::vector<std::string> mixFormat()
{
    return {std::begin(MIX_FORMAT), std::end(MIX_FORMAT)};
}

std::vector<std::string> movieCommand(const std::string& video, const std::string& sound, const std::string& out,
                                      const FrameSize& size, MoviePicture picture)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats",
                                     "-progress", "pipe:1", "-y", "-i", "file:" + video};
    for (const std::string& arg : {std::string("-i"), "file:" + sound, std::string("-map"), std::string("0:v:0"),
                                   std::string("-map"), std::string("1:a:0")})
        args.push_back(arg);
    if (picture == MoviePicture::WEB_ENCODED) {
        args.push_back("-vf");
        args.push_back(webPictureFilter(CAPTURE_PICTURE));
        const std::vector<std::string> coding = webVideoCoding(size);
        args.insert(args.end(), coding.begin(), coding.end());
    } else if (picture == MoviePicture::WEB_COPIED) {
        for (const char* arg : {"-c:v", "copy"}) args.push_back(arg);
    } else {
        for (const char* arg : {"-c:v", "copy", "-bsf:v", CAPTURE_COLOUR_TAGS}) args.push_back(arg);
    }
    for (const char* arg : {"-c:a", "copy", "-movflags", "+faststart", "-f", "mp4"}) args.push_back(arg);
    args.push_back("file:" + out);
    return args;
}

Problem runMovieEncoder(std::vector<std::string> args, const std::vector<int>& passFds, double seconds,
                        const char* what, const std::string& movie)
{
    FfmpegRun run;
    Problem problem = runFfmpeg(args, passFds, run, [&](int output) { followProgress(output, seconds, what); });
    if (problem && run.ran) problem.what = "cannot make " + movie + ": " + problem.what;
    return problem;
}

Problem runMovieFfmpeg(std::vector<std::string> args, const std::vector<int>& passFds, const std::string& movie,
                  std::string& messages)
{
    FfmpegRun run;
    Problem problem = runFfmpeg(args, passFds, run);
    messages = run.messages;
    if (problem && run.ran) problem.what = "cannot make " + movie + ": " + problem.what;
    return problem;
}
