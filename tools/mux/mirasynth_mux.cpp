// mirasynth-mux [--web] [DIR]: puts the capture's three files together into
// one movie with picture and sound, through ffmpeg.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "descriptor_io.h"
#include "file_names.h"
#include "interrupts.h"
#include "loudness.h"
#include "movie_encoder.h"
#include "mp4_file.h"
#include "picture_format.h"
#include "program_start.h"
#include "encoder_identity.h"
#include "scope_exit.h"
#include "sound_headroom.h"
#include "soundtrack_mix.h"
#include "temporary_files.h"
#include "sound_format.h"
#include "wave_reader.h"
#include "web_coding.h"

namespace {

bool web = false;
FrameSize size;
std::string outDir;
const ProgramOption OPTIONS[] = {
    outOption(&outDir, "  --out DIR    the folder of the capture's files, where the movie goes\n"
                       "               (default: the current folder); DIR alone says the same\n"),
    {"--web", nullptr, nullptr, &web,
     "  --web        write DIR/mirasynth_1920x1080_web.mp4 instead, the picture\n"
     "               encoded again for playback everywhere (H.264 High, 4:2:0,\n"
     "               BT.709, the index first for streaming); takes many minutes\n"},
    sizeOption(&size, "  --size WxH   the capture's size (default 1920x1080): reads capture_WxH.mp4\n"
                      "               and writes mirasynth_WxH.mp4 (or mirasynth_WxH_web.mp4, for\n"
                      "               which both numbers must be even)\n"),
};

const ProgramUsage USAGE = {
    "mirasynth-mux",
    "usage: mirasynth-mux [--web] [--size WxH] [--out DIR]\n"
    "       mirasynth-mux [--web] [--size WxH] DIR\n"
    "Puts the capture's files in DIR (default: the current folder) together into\n"
    "one movie, DIR/mirasynth_1920x1080.mp4: the video of capture_1920x1080.mp4,\n"
    "its pictures untouched but tagged with the colours they were encoded with,\n"
    "and one AAC sound track (320 kb/s, 44100 Hz, stereo) holding\n"
    "mirasynth.wav with windows_gender_identification.wav laid over it, as long\n"
    "as the video, the whole mix lowered by one gain, if need be, so that the\n"
    "sound decodes with a true peak of at most -1 dBTP (measured as ffmpeg's\n"
    "ebur128 filter does; it says the gain, the peak and the loudness). Takes\n"
    "half a minute. Needs ffmpeg.\n",
    OPTIONS,
    "Files:\n"
    "  DIR/capture_WxH.mp4, DIR/mirasynth.wav,\n"
    "  DIR/windows_gender_identification.wav\n"
    "               what it reads, as mirasynth-capture writes them\n"
    "  DIR/mirasynth_WxH.mp4, DIR/mirasynth_WxH_web.mp4\n"
    "               what it writes, under a temporary name until complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong\n"
    "arguments; interrupted by signal N, it ends by that signal (a shell shows\n"
    "128+N).\n",
    nullptr,
    [] { return encoderVersionLines(); },
};

// Makes the movie at `moviePath` from the video and the mixed sound; the
// movie goes in place only when ffmpeg has finished it.
Problem makeMovie(const std::string& dir, const std::string& videoPath, const FrameSize& size,
                  const SoundtrackMix& mix, bool web, double seconds)
{
    const std::string movieName = movieFileName(size, web);
    const std::string moviePath = dir + "/" + movieName;
    Temporary sound, movie;
    ScopeExit discard([&] {
        discardTemporary(sound);
        discardTemporary(movie);
    });
    const char* leftover = "the unfinished movie of a mux that was killed";
    Problem why = createTemporary(sound, dir, movieName + ".sound", TemporaryKind::FILE, leftover);
    if (!why) why = createTemporary(movie, dir, movieName, TemporaryKind::FILE, leftover);
    if (!why) why = writeAll(sound.fd, mix.samples.data(), mix.samples.size() * sizeof(float));
    if (why) return Problem{"cannot write in " + dir + ": " + why.what};

    // ffmpeg gets both files as its descriptors 3 and 4, not by their names,
    // which someone else could swap in a folder that others write in. The
    // movie's file holds the sound alone first, for measuring.
    double gain = 1;
    if ((why = fitHeadroom(sound, movie, mix, moviePath, gain))) return why;
    why = runMovieEncoder(movieCommand(videoPath, "/dev/fd/4", "/dev/fd/3", size, web), {movie.fd, sound.fd}, seconds,
                          web ? "encoding the web movie" : "writing the movie", moviePath);
    if (why) return why;
    if (!isCompleteMp4(movie.fd)) return Problem{"cannot make " + moviePath + ": ffmpeg left the movie unfinished"};
    Loudness loudness;
    if ((why = measureLoudness({}, movie.fd, moviePath, loudness))) return why;
    if (loudness.truePeakDbtp > MAX_TRUE_PEAK_DBTP)
        return Problem{"cannot make " + moviePath + ": its sound decodes with a true peak of " +
                       std::to_string(loudness.truePeakDbtp) + " dBTP"};
    if (gain < 1)
        std::printf("the whole mix is lowered by %.2f dB (x %.5f): ", -20 * std::log10(gain), gain);
    std::printf("the movie's sound decodes with a true peak of %.2f dBTP (at most %.1f), %.1f LUFS\n",
                loudness.truePeakDbtp, MAX_TRUE_PEAK_DBTP, loudness.integratedLufs);
    discardTemporary(sound);
    if ((why = commitTemporary(movie)))
        return Problem{"cannot make " + moviePath + ": cannot move it into place: " + why.what};
    std::printf("%s\n", moviePath.c_str());
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    if (operands.size() > 1) return refuseArguments(USAGE, unknownArgument(operands[1]));
    if (!operands.empty() && !outDir.empty())
        return refuseArguments(USAGE, "give the folder as --out DIR or as DIR, not both");
    const std::string dirArg = !operands.empty() ? operands[0] : outDir.empty() ? "." : outDir;
    if (dirArg.empty()) return refuseArguments(USAGE, "the folder's name is empty");
    if (web && !webSizeFits(size))
        return refuseArguments(USAGE, "the web movie needs a size of even numbers, not " + size.text());
    ignoreBrokenPipes();
    const std::string dir = dirArg;
    const std::string videoPath = dir + "/" + videoFileName(size);

    // The inputs, checked before anything is written.
    if (access(videoPath.c_str(), R_OK) != 0)
        return reportProblem({"cannot read " + videoPath + ": " + std::strerror(errno)});
    Mp4Video video;
    const bool readable = !readMp4Video(videoPath.c_str(), video);
    const long frames = video.frames;
    if (!readable || frames <= 0 || !isCompleteMp4(videoPath.c_str()))
        return reportProblem({"cannot read " + videoPath + ": not a finished MP4 video"});
    PcmWave music, speech;
    for (auto [path, wave] : {std::pair{dir + "/" + MUSIC_FILE_NAME, &music},
                              std::pair{dir + "/" + SPEECH_FILE_NAME, &speech}}) {
        if (Problem problem = readPcmWave(path, *wave))
            return reportProblem({"cannot read " + path + ": " + problem.what});
        if (wave->sampleRate != SAMPLE_RATE || wave->channels != 2)
            return reportProblem({"cannot use " + path + ": it is " + std::to_string(wave->sampleRate) +
                                  " Hz with " + std::to_string(wave->channels) + " channels, not 44100 Hz stereo"});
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

    // An interrupt ends ffmpeg and removes what was written.
    setSuddenEndNotice(nullptr, "\nmirasynth: interrupted; no movie was written\n");
    if (Problem problem = makeMovie(dir, videoPath, size, mix, web, seconds)) return reportProblem(problem);
    return EXIT_DONE;
}
