// mirasynth-mux on real inputs: the music and speech files as the programs
// write them, and videos encoded as the capture encodes its frames (a still
// of the scene, or a quick stand-in of the full length for the sound).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "png_reader.h"
#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string MOVIE = "mirasynth_1920x1080.mp4";
const std::string WEB_MOVIE = "mirasynth_1920x1080_web.mp4";
const std::string VIDEO = "capture_1920x1080.mp4";
const std::string STILL_TIME = "58390";   // a colourful frame: the broad ring and the lit terrain

// The video packets' checksums, one line each, as ffmpeg copies them.
std::string videoPackets(const std::string& file)
{
    const ProgramRun run = runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-c", "copy",
                                                         "-f", "framemd5", "-"});
    std::string packets;
    std::stringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') packets += line + "\n";
    return packets;
}

// The input files of one movie, in a folder of their own.
struct Inputs {
    TempDir dir;
    void copyFrom(const std::string& folder, const std::vector<std::string>& names)
    {
        for (const std::string& name : names) std::filesystem::copy_file(folder + "/" + name, dir.file(name));
    }
};

// What the suite builds once: the two sound files, a still of the scene,
// a short video of that still encoded with the capture's encoder options,
// and a stand-in video of the capture's full length.
class Mux : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new TempDir;
        ProgramOptions here;
        here.workDir = shared->path;
        runOrFail(builtProgram("mirasynth-music"), {}, here);
        runOrFail(builtProgram("mirasynth-speech"), {}, here);
        runOrFail(builtProgram("mirasynth-still"), {"--out", shared->path, STILL_TIME});
        const std::string still = shared->file("frame_" + STILL_TIME + ".png");
        makeFolder(shared->file("short"), 0755);
        runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-loop", "1", "-i", still, "-frames:v", "30", "-r", "60",
                                      "-c:v", "libx264", "-crf", "10", "-preset", "slow",
                                      shared->file("short/" + VIDEO)});
        makeFolder(shared->file("full"), 0755);
        runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=320x180:r=60",
                                      "-frames:v", "7293", "-c:v", "libx264", "-preset", "ultrafast",
                                      shared->file("full/" + VIDEO)});
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    // A folder with the sound files and the video of `which` ("short", "full").
    static void prepare(Inputs& inputs, const std::string& which)
    {
        inputs.copyFrom(shared->path, {"mirasynth.wav", "windows_gender_identification.wav"});
        inputs.copyFrom(shared->file(which), {VIDEO});
    }

    static ProgramRun mux(const std::string& folder, const std::vector<std::string>& extra = {},
                          const ProgramOptions& options = {})
    {
        std::vector<std::string> args = extra;
        args.push_back(folder);
        return runProgram(builtProgram("mirasynth-mux"), args, options);
    }

    static inline TempDir* shared = nullptr;
};

// Names in `folder` beginning with ".": temporary files left behind.
std::vector<std::string> hiddenEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
}

// PSNR in dB of two RGB pictures of the same size.
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = squares / double(a.size());
    return mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The first frame of a movie as RGB, converted with the matrix its tags
// name, or with `matrix` ("bt709") when given.
std::vector<unsigned char> firstFrameRgb(const std::string& file, const std::string& matrix = "auto")
{
    const ProgramRun run = runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-vf",
                                                         "scale=in_color_matrix=" + matrix, "-f", "rawvideo",
                                                         "-pix_fmt", "rgb24", "-"});
    return std::vector<unsigned char>(run.out.begin(), run.out.end());
}

TEST_F(Mux, MovieHoldsTheCapturesPacketsTaggedWithTheirColoursAndStereoAac)
{
    Inputs inputs;
    prepare(inputs, "short");
    const ProgramRun run = mux(inputs.dir.path);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    const std::string movie = inputs.dir.file(MOVIE);
    EXPECT_TRUE(hiddenEntries(inputs.dir.path).empty());

    auto video = probeStream(movie, "v:0");
    EXPECT_EQ("h264", video["codec_name"]);
    EXPECT_EQ("1920", video["width"]);
    EXPECT_EQ("smpte170m", video["color_space"]);
    EXPECT_EQ("tv", video["color_range"]);
    EXPECT_EQ("bt709", video["color_primaries"]);
    EXPECT_EQ("iec61966-2-1", video["color_transfer"]);
    auto audio = probeStream(movie, "a:0");
    EXPECT_EQ("aac", audio["codec_name"]);
    EXPECT_EQ("2", audio["channels"]);
    EXPECT_EQ("44100", audio["sample_rate"]);
    EXPECT_NEAR(std::stod(video["duration"]), std::stod(audio["duration"]), 1024.0 / 44100);

    EXPECT_EQ(videoPackets(inputs.dir.file(VIDEO)), videoPackets(movie));

    // Decoded through its tags the movie shows the shader's colours as
    // closely as the capture's encoding allows (43.7 dB at this frame); read
    // as BT.709, as players guess for an untagged HD picture, they are off
    // (28.5 dB).
    const PngPicture still = readPng(shared->file("frame_" + STILL_TIME + ".png"));
    ASSERT_EQ("", still.error);
    const std::vector<unsigned char> shown = firstFrameRgb(movie);
    ASSERT_EQ(still.pixels.size(), shown.size());
    EXPECT_GT(psnr(still.pixels, shown), 40.0);
    EXPECT_LT(psnr(still.pixels, firstFrameRgb(movie, "bt709")), 35.0);
}

TEST_F(Mux, SoundIsTheMusicWithTheSpeechFrom85SecondsAsLongAsTheVideo)
{
    Inputs inputs;
    prepare(inputs, "full");
    const ProgramRun run = mux(inputs.dir.path);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    const std::string movie = inputs.dir.file(MOVIE);

    auto video = probeStream(movie, "v:0");
    auto audio = probeStream(movie, "a:0");
    EXPECT_NEAR(121.55, std::stod(video["duration"]), 0.001);
    EXPECT_NEAR(121.55, std::stod(audio["duration"]), 1024.0 / 44100);

    // Decoded, the sound stays a decibel below full scale, oversampled as
    // ffmpeg's ebur128 filter measures a true peak; the whole mix was
    // lowered for it by the gain the tool names.
    const ProgramRun measured = runOrFail("/usr/bin/ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-i", movie,
                                                              "-map", "0:a", "-af", "ebur128=peak=true", "-f", "null",
                                                              "-"});
    const size_t peakAt = measured.err.find("Peak:", measured.err.rfind("True peak:"));
    ASSERT_NE(std::string::npos, peakAt) << measured.err;
    EXPECT_LE(std::stod(measured.err.substr(peakAt + 5)), -1.0) << measured.err;
    const size_t gainAt = run.out.find("the whole mix is lowered by ");
    ASSERT_NE(std::string::npos, gainAt) << run.out;
    const double gain = std::stod(run.out.substr(run.out.find("(x ", gainAt) + 3));
    EXPECT_GT(gain, 0.8);
    EXPECT_LT(gain, 1.0);

    // The sound, decoded, against the music alone at that gain, a tenth of a
    // second at a time: before 85 s only the coding's own error (at most
    // 0.015 RMS with this music), from 85 s the speech (0.06 to 0.19 RMS
    // where it speaks).
    const ProgramRun decoded = runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", movie, "-map", "0:a", "-f",
                                                             "f32le", "-ac", "2", "-ar", "44100", "-"});
    std::vector<float> sound(decoded.out.size() / sizeof(float));
    std::memcpy(sound.data(), decoded.out.data(), sound.size() * sizeof(float));
    const std::string music = readWholeFile(inputs.dir.file("mirasynth.wav"));
    constexpr size_t WINDOW = 4410 * 2;
    double loudestBefore = 0;
    size_t firstLoud = 0;
    for (size_t start = 0; start + WINDOW <= sound.size() && 44 + (start + WINDOW) * 4 <= music.size();
         start += WINDOW) {
        double squares = 0;
        for (size_t i = start; i < start + WINDOW; ++i) {
            int32_t m;
            std::memcpy(&m, music.data() + 44 + i * 4, 4);
            const double difference = sound[i] - gain * (m / 2147483647.0);
            squares += difference * difference;
        }
        const double rms = std::sqrt(squares / WINDOW);
        const double seconds = double(start / 2) / 44100;
        if (seconds < 85.0) loudestBefore = std::max(loudestBefore, rms);
        if (rms > 0.03 && firstLoud == 0) firstLoud = start;
    }
    EXPECT_LT(loudestBefore, 0.03);
    EXPECT_NEAR(85.0, double(firstLoud / 2) / 44100, 0.15);
}

// The sound's packets, as ffmpeg copies them.
std::string soundPackets(const std::string& file)
{
    return runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-c", "copy", "-f", "framemd5",
                                         "-"})
        .out;
}

// The movie's sound is made once, for a video's length, and kept beside the
// files (as a capture makes it while it draws): the movie copies its
// packets, a second movie of the same mix makes no sound again, and one of
// another mix (the speech changed) makes it again.
TEST_F(Mux, TheSoundMadeAheadIsCopiedAndMadeAgainForAnotherMix)
{
    Inputs inputs;
    prepare(inputs, "short");
    const ProgramRun made = mux(inputs.dir.path, {"--sound-for", "30"});
    ASSERT_EQ(0, made.exitStatus) << made.err;
    const std::string sound = inputs.dir.file("mirasynth_sound.m4a");
    const std::string record = readWholeFile(sound + ".record");
    EXPECT_EQ(0u, record.find("mirasynth movie sound 1\nmix: ")) << record;
    EXPECT_NE(std::string::npos, made.out.find("the movie's sound decodes with a true peak of ")) << made.out;
    EXPECT_FALSE(fileExists(inputs.dir.file(MOVIE)));

    // A stand-in for ffmpeg that refuses to encode sound: the movie only
    // copies it.
    const std::string bin = writeFakeProgram(inputs.dir.file("bin"), "ffmpeg",
                                             "case \" $* \" in *\" -c:a aac \"*|*ebur128*) exit 9;; esac; "
                                             "exec /usr/bin/ffmpeg \"$@\"");
    ProgramOptions copying;
    copying.env = {"PATH=" + bin + ":/usr/bin:/bin"};
    const ProgramRun movie = mux(inputs.dir.path, {}, copying);
    ASSERT_EQ(0, movie.exitStatus) << movie.err;
    EXPECT_EQ(soundPackets(sound), soundPackets(inputs.dir.file(MOVIE)));
    EXPECT_EQ(record, readWholeFile(sound + ".record"));

    // Another speech: another mix, whose sound is made again.
    std::filesystem::copy_file(inputs.dir.file("mirasynth.wav"), inputs.dir.file("windows_gender_identification.wav"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(1, mux(inputs.dir.path, {}, copying).exitStatus);
    ASSERT_EQ(0, mux(inputs.dir.path).exitStatus);
    EXPECT_NE(record, readWholeFile(sound + ".record"));
    EXPECT_EQ(soundPackets(sound), soundPackets(inputs.dir.file(MOVIE)));
    EXPECT_TRUE(hiddenEntries(inputs.dir.path).empty());
}

TEST_F(Mux, WebMovieIsHighProfile420Bt709WithItsIndexFirst)
{
    Inputs inputs;
    prepare(inputs, "short");
    const ProgramRun run = mux(inputs.dir.path, {"--web"});
    ASSERT_EQ(0, run.exitStatus) << run.err;
    const std::string movie = inputs.dir.file(WEB_MOVIE);
    EXPECT_FALSE(fileExists(inputs.dir.file(MOVIE)));

    auto video = probeStream(movie, "v:0");
    EXPECT_EQ("h264", video["codec_name"]);
    EXPECT_EQ("High", video["profile"]);
    EXPECT_EQ("yuv420p", video["pix_fmt"]);
    EXPECT_EQ("bt709", video["color_space"]);
    EXPECT_EQ("tv", video["color_range"]);
    const std::string bytes = readWholeFile(movie);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    const PngPicture still = readPng(shared->file("frame_" + STILL_TIME + ".png"));
    EXPECT_GT(psnr(still.pixels, firstFrameRgb(movie)), 35.0);
}

// With the web stream's video there (segments made with --web and joined),
// the web movie holds its packets as they are: nothing is encoded again.
// One that does not hold the capture's frames is said and passed over, and
// the picture is encoded again from the capture.
TEST_F(Mux, WebMovieCopiesThePacketsOfTheWebStream)
{
    Inputs inputs;
    inputs.copyFrom(shared->path, {"mirasynth.wav", "windows_gender_identification.wav"});
    const std::string folder = inputs.dir.path;
    for (const std::string range : {"3720-3729", "3730-3739"})
        runOrFail(builtProgram("mirasynth-segment"),
                  {"--web", "--size", "320x180", "--frames", range, "--out", folder});
    runOrFail(builtProgram("mirasynth-join"), {"--size", "320x180", "--frames", "3720-3739", folder});
    runOrFail(builtProgram("mirasynth-join"), {"--size", "320x180", "--frames", "3720-3739", "--web", folder});
    const std::string webVideo = inputs.dir.file("capture_320x180_web.mp4");
    const std::string movie = inputs.dir.file("mirasynth_320x180_web.mp4");

    ProgramRun run = mux(folder, {"--web", "--size", "320x180"});
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_NE(std::string::npos, run.out.find("writing the web movie: ")) << run.out;
    EXPECT_EQ(videoPackets(webVideo), videoPackets(movie));
    EXPECT_EQ("", webPictureAmiss(movie));
    EXPECT_EQ("aac", probeStream(movie, "a:0")["codec_name"]);
    const std::string bytes = readWholeFile(movie);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    // A web video of 10 frames beside a capture of 20.
    std::filesystem::copy_file(inputs.dir.file("segment_320x180_3720_3729_web.mp4"), webVideo,
                               std::filesystem::copy_options::overwrite_existing);
    run = mux(folder, {"--web", "--size", "320x180"});
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("mirasynth: " + webVideo +
                  " holds 10 frames, not the capture's 20: the picture is encoded again from capture_320x180.mp4\n",
              run.err);
    EXPECT_NE(std::string::npos, run.out.find("encoding the web movie: ")) << run.out;
    EXPECT_EQ("20", probeVideo(movie)["nb_read_frames"]);
    EXPECT_TRUE(hiddenEntries(folder).empty());
}

// Each failure is caused for real; each says what failed in one line, and
// an earlier movie stays as it was.
TEST_F(Mux, FailuresNameTheirCauseAndLeaveNothingHalfWritten)
{
    struct Case {
        std::string what;
        std::string missing;   // an input removed
        std::string ffmpeg;    // a stand-in ffmpeg script, "" for the real one, "none" for none on PATH
        std::string line;      // the whole message after "mirasynth: ", {} standing for the folder
    };
    const Case cases[] = {
        {"no video", VIDEO, "", "cannot read {}/" + VIDEO + ": No such file or directory"},
        {"no music", "mirasynth.wav", "", "cannot read {}/mirasynth.wav: No such file or directory"},
        {"no speech", "windows_gender_identification.wav", "",
         "cannot read {}/windows_gender_identification.wav: No such file or directory"},
        {"no ffmpeg", "", "none", "cannot run ffmpeg: not found on PATH"},
        {"ffmpeg fails", "", "echo 'Conversion failed!' >&2; exit 1",
         "cannot make {}/" + MOVIE + ": ffmpeg exited with status 1: Conversion failed!"},
    };
    for (const Case& c : cases) {
        Inputs inputs;
        prepare(inputs, "short");
        std::ofstream(inputs.dir.file(MOVIE)) << "an earlier movie";
        if (!c.missing.empty()) std::filesystem::remove(inputs.dir.file(c.missing));
        ProgramOptions options;
        if (c.ffmpeg == "none") {
            options.env = {"PATH=" + inputs.dir.file("empty")};
        } else if (!c.ffmpeg.empty()) {
            const std::string bin = writeFakeProgram(inputs.dir.file("bin"), "ffmpeg", c.ffmpeg);
            options.env = {"PATH=" + bin + ":/usr/bin:/bin"};
        }
        const ProgramRun run = mux(inputs.dir.path, {}, options);
        EXPECT_EQ(1, run.exitStatus) << c.what;
        std::string line = c.line;
        if (line.find("{}") != std::string::npos) line.replace(line.find("{}"), 2, inputs.dir.path);
        EXPECT_EQ("mirasynth: " + line + "\n", run.err) << c.what;
        EXPECT_EQ("an earlier movie", readWholeFile(inputs.dir.file(MOVIE))) << c.what;
        EXPECT_TRUE(hiddenEntries(inputs.dir.path).empty()) << c.what;
    }
}

TEST_F(Mux, UnreadableInputIsNamed)
{
    Inputs inputs;
    prepare(inputs, "short");
    chmod(inputs.dir.file("mirasynth.wav").c_str(), 0);
    ProgramOptions options;
    options.asNobody = true;   // root reads anything
    const ProgramRun run = mux(inputs.dir.path, {}, options);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot read " + inputs.dir.file("mirasynth.wav") + ": Permission denied\n", run.err);
    EXPECT_FALSE(fileExists(inputs.dir.file(MOVIE)));
    EXPECT_TRUE(hiddenEntries(inputs.dir.path).empty());
}

}  // namespace
