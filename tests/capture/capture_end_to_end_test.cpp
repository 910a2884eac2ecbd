// mirasynth-capture as a user runs it, in a fresh folder with a terminal on
// standard input: a short capture ended by Escape, and every way it can fail.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string MUSIC = "mirasynth.wav";
const std::string SPEECH = "windows_gender_identification.wav";
const std::string VIDEO = "capture_1920x1080.mp4";

const std::string CONSOLE_BEFORE_FRAMES =
    "mirasynth capture..\n"
    "size of lpSoundBuffer 42881280\n"
    "duration 121.500000\n"
    "sampleRate 44100.000000\n"
    "MAX_SAMPLES 5360160\n"
    "SAMPLE_RATE 44100\n"
    "10716300\n"
    ".\n"
    "SAPI rendering! Please wait..\n"
    "SAPI rendering is done!\n"
    "mirasynth rendering to file! Please wait..\n"
    ".mirasynth rendering is done!\n"
    "ffmpeg rendering! Please wait..\n"
    "Video capture started.\n";

// The files the companion tools write, rendered once for all tests here:
// the capture must write the same bytes.
struct ReferenceFiles {
    std::string music;
    std::string speech;
};

const ReferenceFiles& referenceFiles()
{
    static ReferenceFiles files = [] {
        TempDir dir;
        ReferenceFiles f;
        ProgramRun music = runProgram(builtProgram("mirasynth-music"), {dir.file(MUSIC)});
        EXPECT_EQ(0, music.exitStatus) << music.err;
        ProgramRun speech = runProgram(builtProgram("mirasynth-speech"), {dir.file(SPEECH)});
        EXPECT_EQ(0, speech.exitStatus) << speech.err;
        f.music = readWholeFile(dir.file(MUSIC));
        f.speech = readWholeFile(dir.file(SPEECH));
        return f;
    }();
    return files;
}

// The program's own lines on standard error (the encoder's, if it ran, go
// there too and are not the program's).
std::vector<std::string> ownErrorLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::stringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("mirasynth:", 0) == 0 && line.rfind(PLAN_LINE_START, 0) != 0) lines.push_back(line);
    return lines;
}

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CaptureEndToEnd, EscapeAfterTheFirstFrame)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.inputIsTerminal = true;
    opts.input = "\x1b";
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_TRUE(run.terminalRestored);
    EXPECT_EQ(CONSOLE_BEFORE_FRAMES + "TStart, OldTStart, Frame, t: 0.000000, 16, 0, 0\n.\ndone!\n", run.out);
    EXPECT_EQ(std::vector<std::string>{"mirasynth: ended early with the Escape key; " + VIDEO +
                                       " holds the 1 frames written"},
              ownErrorLines(run.err))
        << run.err;

    EXPECT_EQ((std::vector<std::string>{VIDEO, MUSIC, SPEECH}), folderEntries(dir.path));
    const std::string music = readWholeFile(dir.file(MUSIC));
    ASSERT_EQ(42865244u, music.size());
    EXPECT_TRUE(music == referenceFiles().music) << "the capture's music file differs from mirasynth-music's";
    EXPECT_TRUE(readWholeFile(dir.file(SPEECH)) == referenceFiles().speech)
        << "the capture's speech file differs from mirasynth-speech's";

    auto video = probeVideo(dir.file(VIDEO));
    EXPECT_EQ("h264", video["codec_name"]);
    EXPECT_EQ("1920", video["width"]);
    EXPECT_EQ("1080", video["height"]);
    EXPECT_EQ("1", video["nb_read_frames"]);
}

// A stand-in for ffmpeg on PATH, in `dir`/bin; returns that folder.
std::string fakeEncoder(const TempDir& dir, const std::string& script)
{
    // Only the encoder that takes raw frames on its standard input is the
    // stand-in; every other ffmpeg (the movie's sound, made beside the
    // frames) is the real one.
    return writeFakeProgram(dir.file("bin"), "ffmpeg",
                            "case \" $* \" in *\" -f rawvideo \"*\" -i - \"*) ;; *) exec /usr/bin/ffmpeg \"$@\";; esac\n" +
                                script);
}

struct FailureCase {
    std::string name;
    std::function<void(const TempDir&, ProgramOptions&)> arrange;
    int exitStatus;
    std::string errorLine;            // the program's one line on standard error
    std::vector<std::string> files;   // what the output folder holds afterwards
    bool musicFinished, speechFinished;
    bool newVideo;                    // a playable video of the frames the error line counts
    std::string previousVideo;        // if set: an earlier video that must survive the failure
};

// What an earlier run left under the video's name.
const std::string OLD_VIDEO = "the video of an earlier run";

const std::vector<FailureCase> failureCases = {
        {"no usable GL",
         [](const TempDir& d, ProgramOptions& o) {
             o.env.push_back("__EGL_VENDOR_LIBRARY_FILENAMES=" + d.file("no-such-driver.json"));
         },
         1, "mirasynth: cannot open the graphics context: ", {}, false, false, false, ""},
        {"no speech voice data",
         [](const TempDir& d, ProgramOptions& o) {
             mkdir(d.file("empty").c_str(), 0755);
             o.env.push_back("ESPEAK_DATA_PATH=" + d.file("empty"));
         },
         1, "mirasynth: cannot start the speech engine: ", {}, false, false, false, ""},
        {"output folder not writable",
         [](const TempDir& d, ProgramOptions& o) {
             o.env.push_back("HOME=" + makeFolder(d.file("home"), 0777));
             chmod(o.workDir.c_str(), 0555);
             o.asNobody = true;
         },
         1, "mirasynth: cannot write windows_gender_identification.wav: Permission denied", {}, false, false,
         false, ""},
        {"encoder missing from PATH",
         [](const TempDir& d, ProgramOptions& o) { o.env.push_back("PATH=" + d.file("nothing-here")); },
         1, "mirasynth: cannot start the encoder ffmpeg: not found on PATH", {SPEECH}, false, true, false, ""},
        {"disk full while the music file is written",
         [](const TempDir&, ProgramOptions& o) { o.fileSizeLimit = 30000000; },
         1, "mirasynth: cannot write mirasynth.wav: File too large", {SPEECH}, false, true, false, ""},
        {"encoder dies during the capture",
         [](const TempDir& d, ProgramOptions& o) {
             // Takes two frames, starts its file, then dies without a word.
             o.env.push_back("PATH=" +
                             fakeEncoder(d, "head -c 12441600 >/dev/null\n"
                                            "printf 'ftyp, mdat and no end' > capture_1920x1080.mp4\nkill -9 $$") +
                             ":/usr/bin:/bin");
         },
         1, "mirasynth: the encoder stopped taking frames after 2 frames", {VIDEO, MUSIC, SPEECH}, true, true,
         false, OLD_VIDEO},
        {"encoder ends well but its video is incomplete",
         [](const TempDir& d, ProgramOptions& o) {
             // As ffmpeg does when the disk fills while it writes the end of the file.
             o.env.push_back("PATH=" +
                             fakeEncoder(d, "cat >/dev/null\nprintf '\\000\\000\\000\\040ftyp' > capture_1920x1080.mp4") +
                             ":/usr/bin:/bin");
             o.input = "\x1b";
         },
         1, "mirasynth: the encoder failed after 1 frames: ffmpeg left capture_1920x1080.mp4 incomplete",
         {VIDEO, MUSIC, SPEECH}, true, true, false, OLD_VIDEO},
        {"interrupt during the frame capture",
         [](const TempDir&, ProgramOptions& o) {
             o.signalWhenOutputHas = "TStart, OldTStart, Frame, t: 33.333333, 48, 2, 33\n";
             o.signalToSend = SIGINT;
         },
         130, "mirasynth: interrupted; capture_1920x1080.mp4 holds the ", {VIDEO, MUSIC, SPEECH}, true, true, true,
         ""},
};

// A whole capture (small, so that it takes seconds) makes the movie's sound
// beside its frames, for the video's 7293 frames, and keeps it: the movie
// then copies its packets.
TEST(CaptureEndToEnd, AWholeCaptureMakesTheMoviesSoundBesideItsFrames)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    const ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {"--size", "64x64"}, opts);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_TRUE(ownErrorLines(run.err).empty()) << run.err;
    EXPECT_EQ((std::vector<std::string>{"capture_64x64.mp4", MUSIC, "mirasynth_sound.m4a", "mirasynth_sound.m4a.record",
                                        SPEECH}),
              folderEntries(dir.path));
    const ProgramRun movie = runProgram(builtProgram("mirasynth-mux"), {"--size", "64x64", dir.path});
    ASSERT_EQ(0, movie.exitStatus) << movie.err;
    auto packets = [](const std::string& file) {
        return runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-c", "copy", "-f", "framemd5",
                                              "-"})
            .out;
    };
    const std::string kept = packets(dir.file("mirasynth_sound.m4a"));
    EXPECT_NE(std::string::npos, kept.find("\n0,")) << kept;
    EXPECT_EQ(kept, packets(dir.file("mirasynth_64x64.mp4")));
    EXPECT_EQ("7293", probeVideo(dir.file("mirasynth_64x64.mp4"))["nb_read_frames"]);
}

class CaptureFailure : public testing::TestWithParam<size_t> {};

// Each failure caused for real: one line on standard error saying what
// failed, a non-zero status, the terminal as it was, finished files whole
// and nothing half-written under a final name.
TEST_P(CaptureFailure, IsReportedAndLeavesOnlyFinishedFiles)
{
    const FailureCase& c = failureCases[GetParam()];
    TempDir dir;
    const std::string out = makeFolder(dir.file("out"), 0777);
    ProgramOptions opts;
    opts.workDir = out;
    opts.inputIsTerminal = true;
    c.arrange(dir, opts);
    if (!c.previousVideo.empty()) {
        FILE* old = std::fopen((out + "/" + VIDEO).c_str(), "w");
        std::fputs(c.previousVideo.c_str(), old);
        std::fclose(old);
    }
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    chmod(out.c_str(), 0777);

    EXPECT_EQ(c.exitStatus, run.exitStatus) << run.err;
    EXPECT_TRUE(run.terminalRestored);
    const auto lines = ownErrorLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    EXPECT_EQ(0u, lines[0].find(c.errorLine)) << lines[0];
    EXPECT_EQ(std::string::npos, run.out.find("\ndone!\n")) << run.out;

    // Finished files are whole, and nothing else is left, not even a temporary.
    EXPECT_EQ(c.files, folderEntries(out));
    if (c.musicFinished) {
        EXPECT_TRUE(readWholeFile(dir.file("out/" + MUSIC)) == referenceFiles().music);
    }
    if (c.speechFinished) {
        EXPECT_TRUE(readWholeFile(dir.file("out/" + SPEECH)) == referenceFiles().speech);
    }
    if (!c.previousVideo.empty()) {
        EXPECT_EQ(c.previousVideo, readWholeFile(dir.file("out/" + VIDEO)));
    }
    if (c.newVideo) {
        // The interrupt lands while a frame after the one it names is drawn;
        // the frames finished by then are all in the video, which plays.
        const std::string holds = "holds the ";
        const auto at = lines[0].find(holds);
        ASSERT_NE(std::string::npos, at) << lines[0];
        const int frames = std::atoi(lines[0].c_str() + at + holds.size());
        EXPECT_GE(frames, 3);
        auto video = probeVideo(dir.file("out/" + VIDEO));
        EXPECT_EQ("h264", video["codec_name"]);
        EXPECT_EQ(std::to_string(frames), video["nb_read_frames"]);
    }
}

INSTANTIATE_TEST_SUITE_P(CaptureEndToEnd, CaptureFailure, testing::Range(size_t(0), failureCases.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (char ch : failureCases[info.param].name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace

namespace {

// An interrupt while the music file is being written: the file is finished
// and put in place, the encoder is ended before any frame, and no temporary
// file or folder is left.
TEST(CaptureEndToEnd, InterruptDuringTheMusicSaveLeavesNoTemporaryFile)
{
    TempDir dir;
    ProgramOptions opts;
    opts.workDir = dir.path;
    opts.signalWhenOutputHas = "mirasynth rendering to file! Please wait..\n";
    opts.signalToSend = SIGINT;
    ProgramRun run = runProgram(builtProgram("mirasynth-capture"), {}, opts);
    EXPECT_EQ(128 + SIGINT, run.exitStatus) << run.err;
    const auto lines = ownErrorLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    EXPECT_EQ("mirasynth: interrupted before the frame capture; no video was written", lines[0]);
    EXPECT_EQ(std::string::npos, run.out.find("Video capture started.")) << run.out;
    EXPECT_EQ((std::vector<std::string>{MUSIC, SPEECH}), folderEntries(dir.path));
    EXPECT_TRUE(readWholeFile(dir.file(MUSIC)) == referenceFiles().music);
}

}  // namespace
