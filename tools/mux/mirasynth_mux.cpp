// mirasynth-mux [--web] [DIR]: puts the capture's three files together into
// one movie with picture and sound, through ffmpeg; the web movie takes the
// web stream's video where the capture made one.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "descriptor_io.h"
#include "file_names.h"
#include "frame_clock.h"
#include "interrupts.h"
#include "loudness.h"
#include "movie_encoder.h"
#include "mp4_file.h"
#include "picture_format.h"
#include "program_start.h"
#include "encoder_identity.h"
#include "file_digest.h"
#include "movie_sound.h"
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
int soundFor = 0;

Problem readFramesCount(const char* text, void* into)
{
    return parseWholeNumber(text, 1, CAPTURE_FRAME_COUNT, *static_cast<int*>(into));
}

const ProgramOption OPTIONS[] = {
    outOption(&outDir, "  --out DIR    the folder of the capture's files, where the movie goes\n"
                       "               (default: the current folder); DIR alone says the same\n"),
    {"--web", nullptr, nullptr, &web,
     "  --web        write DIR/mirasynth_1920x1080_web.mp4 instead, a picture for\n"
     "               playback everywhere (H.264 High, 4:2:0, BT.709, the index\n"
     "               first for streaming): the packets of\n"
     "               DIR/capture_1920x1080_web.mp4 copied where that is a\n"
     "               finished video of the capture's frame count (as\n"
     "               mirasynth-capture --web or mirasynth-join --web make it);\n"
     "               otherwise the capture's picture encoded again, which takes\n"
     "               many minutes\n"},
    {"--sound-for", "a number of frames", readFramesCount, &soundFor,
     "  --sound-for N  make only the movie's sound, for a video of N frames (7293:\n"
     "               a whole capture), and keep it as DIR/mirasynth_sound.m4a\n"
     "               for the movie, which then copies it (mirasynth-capture has\n"
     "               it made while it draws its frames)\n"},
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
    "ebur128 filter does; it says the gain, the peak and the loudness). The\n"
    "sound, encoded, is kept as DIR/mirasynth_sound.m4a with a record of the mix\n"
    "it was made from (mirasynth_sound.m4a.record) and copied into the movie;\n"
    "a capture makes it while it draws its frames, and the movie then takes a\n"
    "second or two, where making the sound takes a quarter of a minute. Needs\n"
    "ffmpeg.\n",
    OPTIONS,
    "Files:\n"
    "  DIR/capture_WxH.mp4, DIR/mirasynth.wav,\n"
    "  DIR/windows_gender_identification.wav, DIR/capture_WxH_web.mp4 (--web)\n"
    "               what it reads, as mirasynth-capture writes them\n"
    "  DIR/mirasynth_WxH.mp4, DIR/mirasynth_WxH_web.mp4\n"
    "               what it writes, under a temporary name until complete\n"
    "  DIR/mirasynth_sound.m4a and its .record\n"
    "               the movie's sound, kept: used again while it is of the\n"
    "               mix of the sound files and the video's length, else made\n"
    "               again\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong\n"
    "arguments; interrupted by signal N, it ends by that signal (a shell shows\n"
    "128+N).\n",
    nullptr,
    [] { return encoderVersionLines(); },
};

// Why the web stream's video at `path` cannot give the web movie its
// picture: it is no finished video of `frames` frames of `size`; "" when
// it can.
std::string webVideoUnfit(const std::string& path, const FrameSize& size, long frames)
{
    Mp4Video video;
    // readMp4Video returns a problem, so a true value means failure. An unfinished file is turned
    // away first and never gets to it.
    if (!isCompleteMp4(path.c_str()) || readMp4Video(path.c_str(), video))
        return path + " is no finished MP4 video";
    if (video.width != size.width || video.height != size.height)
        return path + " is of " + std::to_string(video.width) + "x" + std::to_string(video.height) + ", not " +
               size.text();
    // The sound is made as long as the capture's video, so a web video of another length would not
    // match it: 7200 frames against 7293 is refused, though the file itself is whole.
    if (video.frames != frames)
        return path + " holds " + std::to_string(video.frames) + " frames, not the capture's " +
               std::to_string(frames);
    // The empty text is the good answer; main tests it with empty().
    return "";
}

// The movie's sound for `mix`: the one kept in `dir` where it is of that
// mix, else made now and kept (a capture makes it while it draws its
// frames). `movie` names what it is for.
MovieSound soundOf(const std::string& dir, const SoundtrackMix& mix, const std::string& movie)
{
    const std::string digest = mixDigest(mix);
    MovieSound sound = keptMovieSound(dir, digest);
    if (!sound.problem) return sound;
    return makeMovieSound(dir, mix, digest, movie);
}

// Says what the sound is: its gain, its true peak and its loudness.
void saySound(const MovieSound& sound)
{
    if (sound.gain < 1)
        std::printf("the whole mix is lowered by %.2f dB (x %.5f): ", -20 * std::log10(sound.gain), sound.gain);
    std::printf("the movie's sound decodes with a true peak of %.2f dBTP (at most %.1f), %.1f LUFS\n",
                sound.loudness.truePeakDbtp, MAX_TRUE_PEAK_DBTP, sound.loudness.integratedLufs);
}

// Makes the movie at `moviePath` from the video and the movie's sound, both
// copied (the web picture encoded again where asked); the movie goes in
// place only when ffmpeg has finished it.
Problem makeMovie(const std::string& dir, const std::string& videoPath, const FrameSize& size,
                  const SoundtrackMix& mix, MoviePicture picture, double seconds)
{
    const bool web = picture != MoviePicture::CAPTURE;
    const std::string movieName = movieFileName(size, web);
    const std::string moviePath = dir + "/" + movieName;
    const MovieSound sound = soundOf(dir, mix, moviePath);
    if (sound.problem) return sound.problem;
    // ffmpeg gets the sound and the movie as its descriptors 3 and 4, not by
    // their names, which someone else could swap in a folder that others
    // write in: the sound is the one of the bytes its record names.
    const int soundFd = open(sound.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (soundFd < 0) return Problem{"cannot read " + sound.path + ": " + std::strerror(errno)};
    ScopeExit closeSound([&] { close(soundFd); });
    std::string bytes;
    if (Problem why = descriptorDigest(soundFd, bytes)) return Problem{"cannot read " + sound.path + ": " + why.what};
    if (bytes != sound.sha256) return Problem{"cannot make " + moviePath + ": " + sound.path + " changed as it was read"};
    Temporary movie;
    ScopeExit discard([&] { discardTemporary(movie); });
    if (Problem why = createTemporary(movie, dir, movieName, TemporaryKind::FILE,
                                      "the unfinished movie of a mux that was killed"))
        return Problem{"cannot write in " + dir + ": " + why.what};
    const char* const doing = picture == MoviePicture::WEB_ENCODED  ? "encoding the web movie"
                              : picture == MoviePicture::WEB_COPIED ? "writing the web movie"
                                                                    : "writing the movie";
    if (Problem why = runMovieEncoder(movieCommand(videoPath, "/dev/fd/4", "/dev/fd/3", size, picture),
                                      {movie.fd, soundFd}, seconds, doing, moviePath))
        return why;
    if (!isCompleteMp4(movie.fd)) return Problem{"cannot make " + moviePath + ": ffmpeg left the movie unfinished"};
    saySound(sound);
    if (Problem why = commitTemporary(movie))
        return Problem{"cannot make " + moviePath + ": cannot move it into place: " + why.what};
    std::printf("%s\n", moviePath.c_str());
    return {};
}

// The mix of the sound files in `dir` for a video of `frames` frames (735
// sample frames to a picture), said in a line or two.
struct Mix {
    Problem problem;
    SoundtrackMix mix;
};
Mix mixOf(const std::string& dir, long frames)
{
    PcmWave music, speech;
    for (auto [path, wave] : {std::pair{dir + "/" + MUSIC_FILE_NAME, &music},
                              std::pair{dir + "/" + SPEECH_FILE_NAME, &speech}}) {
        if (Problem problem = readPcmWave(path, *wave))
            return {Problem{"cannot read " + path + ": " + problem.what}, {}};
        if (wave->sampleRate != SAMPLE_RATE || wave->channels != 2)
            return {Problem{"cannot use " + path + ": it is " + std::to_string(wave->sampleRate) + " Hz with " +
                            std::to_string(wave->channels) + " channels, not 44100 Hz stereo"},
                    {}};
    }
    Mix made;
    SoundtrackMix& mix = made.mix;
    mix = mixSoundtrack(music, speech, int64_t(frames) * (SAMPLE_RATE / FRAMES_PER_SECOND));
    std::printf("%ld frames, %.2f s; music and speech together peak at %.4f (%+.3f dBFS) at %.3f s\n", frames,
                double(frames) / FRAMES_PER_SECOND, mix.plainPeak, 20 * std::log10(std::max(mix.plainPeak, 1e-9)),
                mix.plainPeakSeconds);
    if (mix.speechGain < 1)
        std::printf("%lld samples would clip: the speech is lowered by %.3f dB (x %.5f), the music is unchanged\n",
                    (long long)mix.samplesOverFullScale, -20 * std::log10(std::max(mix.speechGain, 1e-9)),
                    mix.speechGain);
    return made;
}

// The movie's sound alone, for a video of `frames` frames, kept in `dir`.
int soundAlone(const std::string& dir, long frames)
{
    const Mix made = mixOf(dir, frames);
    if (made.problem) return reportProblem(made.problem);
    setSuddenEndNotice(nullptr, "\nmirasynth: interrupted; the movie's sound was not kept\n");
    const std::string path = dir + "/" + MOVIE_SOUND_NAME;
    const MovieSound sound = soundOf(dir, made.mix, path);
    if (sound.problem) return reportProblem(sound.problem);
    saySound(sound);
    std::printf("%s\n", path.c_str());
    return EXIT_DONE;
}

// The movie of the video of `size` in `dir`.
int movie(const std::string& dir)
{
    // The inputs, checked before anything is written.
    const std::string videoPath = dir + "/" + videoFileName(size);
    if (access(videoPath.c_str(), R_OK) != 0)
        return reportProblem({"cannot read " + videoPath + ": " + std::strerror(errno)});
    Mp4Video video;
    const bool readable = !readMp4Video(videoPath.c_str(), video);
    const long frames = video.frames;
    if (!readable || frames <= 0 || !isCompleteMp4(videoPath.c_str()))
        return reportProblem({"cannot read " + videoPath + ": not a finished MP4 video"});
    const Mix made = mixOf(dir, frames);
    if (made.problem) return reportProblem(made.problem);

    // The web movie takes the web stream's picture as it is, where there is
    // one of the capture's frames.
    MoviePicture picture = web ? MoviePicture::WEB_ENCODED : MoviePicture::CAPTURE;
    std::string picturePath = videoPath;
    const std::string webPath = dir + "/" + videoFileName(size, VideoStream::WEB);
    if (web && access(webPath.c_str(), F_OK) == 0) {
        const std::string why = webVideoUnfit(webPath, size, frames);
        if (why.empty()) {
            picture = MoviePicture::WEB_COPIED;
            picturePath = webPath;
        } else {
            sayNotice(why + ": the picture is encoded again from " + videoFileName(size));
        }
    }

    // An interrupt ends ffmpeg and removes what was written.
    setSuddenEndNotice(nullptr, "\nmirasynth: interrupted; no movie was written\n");
    const double seconds = double(frames) / FRAMES_PER_SECOND;
    if (Problem problem = makeMovie(dir, picturePath, size, made.mix, picture, seconds)) return reportProblem(problem);
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::string dir;
    if (const int status = choosePlace(USAGE, operands, outDir, nullptr, "as DIR", dir); status >= 0)
        return status;
    if (web && !webSizeFits(size))
        return refuseArguments(USAGE, "the web movie needs a size of even numbers, not " + size.text());
    if (soundFor > 0 && web) return refuseArguments(USAGE, "--sound-for makes no movie: give no --web");
    ignoreBrokenPipes();
    return endProgram(soundFor > 0 ? soundAlone(dir, soundFor) : movie(dir));
}
