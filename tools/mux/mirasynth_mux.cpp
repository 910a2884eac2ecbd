// mirasynth-mux [--web] [DIR]: puts the capture's three files together into
// one movie with picture and sound, through ffmpeg.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "children.h"
#include "mp4_file.h"
#include "program_args.h"
#include "soundtrack_mix.h"
#include "sudden_end.h"
#include "wave_reader.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-mux",
    "usage: mirasynth-mux [--web] [DIR]\n"
    "Puts the capture's files in DIR (default: the current folder) together into\n"
    "one movie, DIR/mirasynth_1920x1080.mp4: the video of capture_1920x1080.mp4,\n"
    "its pictures untouched but tagged with the colours they were encoded with,\n"
    "and one AAC sound track (320 kb/s, 44100 Hz, stereo) holding\n"
    "mirasynth.wav with windows_gender_identification.wav laid over it, as long\n"
    "as the video. Takes a few seconds. Needs ffmpeg.\n"
    "Options:\n"
    "  --web        write DIR/mirasynth_1920x1080_web.mp4 instead, the picture\n"
    "               encoded again for playback everywhere (H.264 High, 4:2:0,\n"
    "               BT.709, the index first for streaming); takes many minutes\n"
    "  -h, --help   show this and exit\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong\n"
    "arguments, 128+N interrupted by signal N.\n",
};

const char* const VIDEO_NAME = "capture_1920x1080.mp4";
const char* const MUSIC_NAME = "mirasynth.wav";
const char* const SPEECH_NAME = "windows_gender_identification.wav";
const char* const MOVIE_NAME = "mirasynth_1920x1080.mp4";
const char* const WEB_MOVIE_NAME = "mirasynth_1920x1080_web.mp4";
constexpr int FRAMES_PER_SECOND = 60;
constexpr int SAMPLE_RATE = 44100;

// The encoder turned the shader's RGB into Y'CbCr with the BT.601 matrix
// and limited range and tagged nothing. The RGB is meant for an sRGB
// display: BT.709 primaries, the sRGB transfer. The tags say all four.
const char* const CAPTURE_COLOUR_TAGS =
    "h264_metadata=video_full_range_flag=0:colour_primaries=1:transfer_characteristics=13:matrix_coefficients=6";

// The web version: back to RGB with the capture's matrix, then BT.709
// Y'CbCr, limited range, with chroma at half size both ways.
const char* const WEB_PICTURE =
    "zscale=matrixin=170m:rangein=limited:matrix=709:range=limited:filter=spline36,format=yuv420p";

int fail(const std::string& message)
{
    std::fprintf(stderr, "mirasynth: %s\n", message.c_str());
    return 1;
}

// A temporary file next to where the movie goes, tracked so that an
// interrupt removes it. Returns "" on failure, with errno set.
std::string temporaryFile(const std::string& dir, const std::string& name)
{
    std::string path = dir + "/." + name + ".XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return "";
    close(fd);
    trackTemporaryPath(path.c_str(), false);
    return path;
}

void removeTemporaryFile(const std::string& path)
{
    if (path.empty()) return;
    unlink(path.c_str());
    untrackTemporaryPath(path.c_str());
}

bool writeAll(const std::string& path, const void* bytes, size_t size, std::string& problem)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(bytes, 1, size, file) == size;
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) problem = std::strerror(errno ? errno : EIO);
    return ok;
}

extern "C" void onInterrupt(int sig)
{
    const char message[] = "\nmirasynth: interrupted; no movie was written\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    endAtOnce();   // ends ffmpeg and removes the temporary files
    signal(sig, SIG_DFL);
    raise(sig);
}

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


// The ffmpeg command that writes the movie to `out`: the capture's video
// and the mixed sound (raw 32-bit floats, 44100 Hz, stereo). Paths go as
// "file:" URLs: a folder named "x:y" is no protocol.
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

// Runs ffmpeg, showing its progress as `what`, and keeps its messages aside,
// to be shown only if it fails. Returns "" or what went wrong, for making
// `movie`.
std::string runFfmpeg(std::vector<std::string> args, double seconds, const char* what, const std::string& movie)
{
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int said = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    int progress[2];
    if (said < 0 || pipe2(progress, O_CLOEXEC) != 0) {
        const int error = errno;
        if (said >= 0) close(said);
        return std::string("cannot run ffmpeg: ") + std::strerror(error);
    }
    ChildStart start;
    start.program = "ffmpeg";
    start.searchPath = true;
    start.argv = argv.data();
    start.stdoutFd = progress[1];
    start.stderrFd = said;
    pid_t pid = -1;
    const int error = startChild(start, pid);
    close(progress[1]);
    if (error == 0) followProgress(progress[0], seconds, what);
    close(progress[0]);
    if (error != 0) {
        close(said);
        return "cannot run ffmpeg: " + describeStartError(start, error);
    }
    std::string problem = describeChildExit("ffmpeg", waitForChild(pid));
    if (!problem.empty()) {
        const std::string told = lastLine(said);
        if (!told.empty()) problem += ": " + told;
        problem = "cannot make " + movie + ": " + problem;
    }
    close(said);
    return problem;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* dirArg = ".";
    bool web = false;
    if (const int status = readArguments(USAGE, argc, argv, &dirArg, "--web", &web); status >= 0) return status;
    if (*dirArg == '\0') return refuseArguments(USAGE, "the folder's name is empty");
    keepStandardDescriptors();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string dir = dirArg;
    const std::string videoPath = dir + "/" + VIDEO_NAME;
    const std::string movieName = web ? WEB_MOVIE_NAME : MOVIE_NAME;
    const std::string moviePath = dir + "/" + movieName;

    // The inputs, checked before anything is written.
    if (access(videoPath.c_str(), R_OK) != 0) return fail("cannot read " + videoPath + ": " + std::strerror(errno));
    const long frames = mp4VideoFrameCount(videoPath.c_str());
    if (frames <= 0 || !isCompleteMp4(videoPath.c_str()))
        return fail("cannot read " + videoPath + ": not a finished MP4 video");
    PcmWave music, speech;
    for (auto [path, wave] : {std::pair{dir + "/" + MUSIC_NAME, &music}, std::pair{dir + "/" + SPEECH_NAME, &speech}}) {
        const std::string problem = readPcmWave(path, *wave);
        if (!problem.empty()) return fail("cannot read " + path + ": " + problem);
        if (wave->sampleRate != SAMPLE_RATE || wave->channels != 2)
            return fail("cannot use " + path + ": it is " + std::to_string(wave->sampleRate) + " Hz with " +
                        std::to_string(wave->channels) + " channels, not 44100 Hz stereo");
    }

    // The sound as long as the video: 735 sample frames to a picture.
    const double seconds = double(frames) / FRAMES_PER_SECOND;
    const SoundtrackMix mix = mixSoundtrack(music, speech, int64_t(frames) * (SAMPLE_RATE / FRAMES_PER_SECOND));
    std::printf("%ld frames, %.2f s; music and speech together peak at %.4f (%+.3f dBFS) at %.3f s\n", frames,
                seconds, mix.plainPeak, 20 * std::log10(std::max(mix.plainPeak, 1e-9)), mix.plainPeakSeconds);
    if (mix.speechGain < 1)
        std::printf("%lld samples would clip: the speech is lowered by %.3f dB (x %.5f), the music is unchanged\n",
                    (long long)mix.samplesOverFullScale, -20 * std::log10(std::max(mix.speechGain, 1e-9)),
                    mix.speechGain);

    // From here on an interrupt ends ffmpeg and removes what was written.
    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &interrupt, nullptr);

    const std::string soundPath = temporaryFile(dir, movieName + ".sound");
    const std::string outPath = soundPath.empty() ? "" : temporaryFile(dir, movieName);
    std::string problem;
    if (outPath.empty())
        problem = "cannot write in " + dir + ": " + std::strerror(errno);
    else if (!writeAll(soundPath, mix.samples.data(), mix.samples.size() * sizeof(float), problem))
        problem = "cannot write in " + dir + ": " + problem;
    else
        problem = runFfmpeg(movieCommand(videoPath, soundPath, outPath, web), seconds,
                            web ? "encoding the web movie" : "writing the movie", moviePath);
    if (problem.empty() && !isCompleteMp4(outPath.c_str()))
        problem = "cannot make " + moviePath + ": ffmpeg left the movie unfinished";
    if (problem.empty()) {
        // mkstemp made the file for its owner only; give it the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(outPath.c_str(), 0666 & ~mask);
        if (std::rename(outPath.c_str(), moviePath.c_str()) != 0)
            problem = "cannot make " + moviePath + ": cannot move it into place: " + std::strerror(errno);
    }
    removeTemporaryFile(soundPath);
    removeTemporaryFile(outPath);
    if (!problem.empty()) return fail(problem);
    std::printf("%s\n", moviePath.c_str());
    return 0;
}
