// The capture with its frames rendered by worker processes, as a user runs
// it: the frames in the encoder's pipe are the same bytes whatever the
// number of workers, and every way a capture can end leaves no child
// process running and nothing under a temporary name.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture_watch.h"
#include "env_setting.h"
#include "probe_video.h"
#include "render_workers.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";
constexpr long FRAME_BYTES = 1920L * 1080 * 3;   // one frame at the default size

// The settings of a worker's and the encoder's malloc, as their
// environments get them.
const std::vector<std::string> MEMORY_SETTINGS = {"MALLOC_MMAP_MAX_=0", "MALLOC_TRIM_THRESHOLD_=536870912",
                                                  "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};

// A worker shades in one thread and keeps its frames' memory in huge pages,
// unless the user's environment says otherwise.
TEST(RenderWorkers, EnvironmentAddsOnlyWhatTheUserDidNotSet)
{
    EnvSetting mmapMax("MALLOC_MMAP_MAX_", nullptr), trim("MALLOC_TRIM_THRESHOLD_", nullptr);
    {
        EnvSetting threads("LP_NUM_THREADS", nullptr), tunables("GLIBC_TUNABLES", nullptr);
        std::vector<std::string> expected = {"LP_NUM_THREADS=0"};
        expected.insert(expected.end(), MEMORY_SETTINGS.begin(), MEMORY_SETTINGS.end());
        EXPECT_EQ(expected, renderWorkerEnvironment());
    }
    EnvSetting threads("LP_NUM_THREADS", "4"), tunables("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0");
    EXPECT_EQ(std::vector<std::string>(MEMORY_SETTINGS.begin(), MEMORY_SETTINGS.begin() + 2),
              renderWorkerEnvironment());
}

// What a worker and the encoder of a real capture find in their
// environments: those entries, with nothing in the capture's own to stop them.
TEST(RenderWorkers, TheWorkersAndTheEncoderRunWithTheirEntries)
{
    Capture capture;
    const std::string encoderEnv = capture.dir.file("encoder.env");
    // Only the encoder gets "-i" ("-version" asks for its version).
    writeFakeProgram(capture.bin, "ffmpeg",
                     "case \" $* \" in *\" -i \"*) env > \"$ENCODER_ENV\";; esac; exec /usr/bin/ffmpeg \"$@\"");
    capture.options.env.push_back("PATH=" + capture.bin + ":/usr/bin:/bin");
    capture.options.env.push_back("ENCODER_ENV=" + encoderEnv);
    std::string workerEnv;
    capture.options.watch = [&](pid_t pid, const std::string& out) {
        if (!workerEnv.empty() || out.find(frameLine(1)) == std::string::npos) return;
        workerEnv = readWholeFile("/proc/" + std::to_string(renderWorkerUnder(capture.bin, 1)) + "/environ");
        kill(pid, SIGINT);
    };
    const ProgramRun run = capture.run();
    EXPECT_EQ(130, run.exitStatus) << run.err;
    std::replace(workerEnv.begin(), workerEnv.end(), '\0', '\n');
    const std::string encoder = readWholeFile(encoderEnv);
    for (const std::string& entry : MEMORY_SETTINGS) {
        EXPECT_NE(std::string::npos, ("\n" + workerEnv).find("\n" + entry + "\n")) << entry << "\n" << workerEnv;
        EXPECT_NE(std::string::npos, ("\n" + encoder).find("\n" + entry + "\n")) << entry << "\n" << encoder;
    }
    EXPECT_NE(std::string::npos, ("\n" + workerEnv).find("\nLP_NUM_THREADS=0\n")) << workerEnv;
}

// K = 1 renders in the capture process itself, as without workers; 2 and 3
// interleave the workers' frames. Ranges across the end of the first act and
// the first light points, starting on frames that no K divides.
TEST(RenderWorkers, FramesInTheEncoderPipeAreTheSameBytesForAnyNumberOfWorkers)
{
    TempDir dir;
    const std::string bin = writeFakeProgram(dir.file("fake"), "ffmpeg",
                                             "tee \"$STREAM_FILE\" | /usr/bin/ffmpeg \"$@\"");
    struct Range {
        std::string first, count;
    };
    for (const Range& range : {Range{"3717", "5"}, Range{"1859", "4"}}) {
        std::string streams[3];
        for (int workers = 1; workers <= 3; ++workers) {
            const std::string stream = dir.file("stream" + std::to_string(workers));
            ProgramOptions options;
            options.env = {"PATH=" + bin + ":/usr/bin:/bin", "STREAM_FILE=" + stream,
                           "MIRASYNTH_RENDER_WORKERS=" + std::to_string(workers)};
            const ProgramRun run = runProgram(builtProgram("capture_bench"), {range.first, range.count}, options);
            EXPECT_EQ(0, run.exitStatus) << run.err;
            const std::string last = std::to_string(std::stoi(range.first) + std::stoi(range.count) - 1);
            EXPECT_NE(std::string::npos, run.out.find("frames " + range.first + " to " + last + ": ")) << run.out;
            streams[workers - 1] = readWholeFile(stream);
        }
        ASSERT_EQ(std::stol(range.count) * FRAME_BYTES, long(streams[0].size())) << range.first;
        EXPECT_TRUE(streams[0] == streams[1]) << "2 workers differ from 1 from frame " << range.first;
        EXPECT_TRUE(streams[0] == streams[2]) << "3 workers differ from 1 from frame " << range.first;
    }
}

// Started with its standard input closed, the capture must not take a pipe
// or file of its own for its keyboard, which it reads for Escape after every
// frame: its standard input is then /dev/null.
TEST(RenderWorkers, WithStandardInputClosedTheKeyboardIsNobodysPipe)
{
    Capture capture;
    capture.options.keepInputOpen = false;
    capture.options.closeInput = true;
    std::string input;
    capture.options.watch = [&](pid_t pid, const std::string& out) {
        if (!input.empty() || out.find(frameLine(1)) == std::string::npos) return;
        std::error_code error;
        input = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", error).string();
        kill(pid, SIGINT);
    };
    const ProgramRun run = capture.run();
    EXPECT_EQ("/dev/null", input);
    EXPECT_EQ(130, run.exitStatus) << run.err;
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
}

// A worker that dies is started again, up to three times; the same worker
// dying a fourth time ends the capture with one line after those of the
// three restarts.
TEST(RenderWorkers, AWorkerThatDiesAFourthTimeEndsTheCaptureWithOneLine)
{
    Capture capture;
    std::vector<pid_t> killed;
    capture.options.watch = [&](pid_t, const std::string& out) {
        if (killed.size() == 4 || out.find(frameLine(2)) == std::string::npos) return;
        const pid_t worker = renderWorkerUnder(capture.bin, 2);
        if (worker < 0 || std::find(killed.begin(), killed.end(), worker) != killed.end()) return;
        kill(worker, SIGKILL);
        killed.push_back(worker);
    };
    const ProgramRun run = capture.run();
    ASSERT_EQ(4u, killed.size());
    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ("", fourDeathsAmiss(run.err, "render worker 2 of 2")) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("\ndone!\n"));
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_FALSE(fileExists(capture.out + "/" + VIDEO));
}

// The names Mesa gives the scene programs' shader sources when it dumps or
// replaces them: FS_<SHA-1 of the source>.glsl, found by letting
// mirasynth-still dump them.
std::vector<std::string> sceneShaderFileNames(const TempDir& dir)
{
    const std::string dump = makeFolder(dir.file("dump"), 0755);
    ProgramOptions options;
    options.env = {"MESA_SHADER_DUMP_PATH=" + dump};
    const ProgramRun run = runProgram(builtProgram("mirasynth-still"), {"--out", dump, "110000"}, options);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dump)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("FS_", 0) == 0) names.push_back(name);
    }
    return names;
}

// Each failure is caused for real: the worker program missing, a worker that
// finds no EGL driver, a worker whose driver is given scene shaders that do
// not compile (Mesa's MESA_SHADER_READ_PATH replaces a shader's source by
// name). The capture says so in one line before the music file is written.
TEST(RenderWorkers, AWorkerThatCannotStartIsOneLineAndNothingIsLeft)
{
    TempDir shaders;
    const std::vector<std::string> shaderNames = sceneShaderFileNames(shaders);
    ASSERT_FALSE(shaderNames.empty());
    const std::string broken = makeFolder(shaders.file("broken"), 0755);
    for (const std::string& name : shaderNames)
        std::ofstream(broken + "/" + name) << "void main() { gl_FragColor = notDeclaredAnywhere; }\n";

    struct Case {
        std::string worker;   // a stand-in script for the worker, or "" for none at all
        std::string line;     // how the one line begins
    };
    const std::string runReal = " exec \"$(dirname \"$0\")/real-worker\" \"$@\"";
    const Case cases[] = {
        {"", "mirasynth: cannot start render worker 1 of 2 ("},
        {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json" + runReal,
         "mirasynth: render worker 1 of 2: cannot open the graphics context: "},
        {"MESA_SHADER_READ_PATH=" + broken + runReal,
         "mirasynth: render worker 1 of 2: the frame constants program does not link:"},
    };
    for (const Case& c : cases) {
        Capture capture;
        capture.options.keepInputOpen = false;
        capture.options.input = "\x1b";   // should the worker start after all, one frame ends it
        const std::string worker = capture.bin + "/mirasynth-render-worker";
        if (c.worker.empty()) {
            std::filesystem::remove(worker);
        } else {
            std::filesystem::rename(worker, capture.bin + "/real-worker");
            writeFakeProgram(capture.bin, "mirasynth-render-worker", c.worker);
        }
        const ProgramRun run = capture.run();
        EXPECT_EQ(1, run.exitStatus) << run.err;
        const std::vector<std::string> lines = ownLines(run.err);
        ASSERT_EQ(1u, lines.size()) << run.err;
        EXPECT_EQ(0u, lines[0].find(c.line)) << lines[0];
        EXPECT_EQ(std::string::npos, run.out.find("mirasynth rendering to file!")) << run.out;
        EXPECT_TRUE(survivorsUnder(capture.dir.path).empty()) << c.line;
        EXPECT_TRUE(hiddenEntries(capture.out).empty()) << c.line;
        EXPECT_FALSE(fileExists(capture.out + "/" + VIDEO)) << c.line;
    }
}

// timeout(1) signals the program and then its whole process group: two
// signals at once are one request, and the capture ends as after one.
TEST(RenderWorkers, TwoInterruptsTogetherAreOneRequest)
{
    Capture capture;
    bool sent = false;
    capture.options.watch = [&](pid_t pid, const std::string& out) {
        if (sent || out.find(frameLine(1)) == std::string::npos) return;
        kill(pid, SIGINT);
        kill(pid, SIGINT);
        sent = true;
    };
    const ProgramRun run = capture.run();
    EXPECT_EQ(130, run.exitStatus) << run.err;
    const std::vector<std::string> lines = ownLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    EXPECT_EQ(0u, lines[0].find("mirasynth: interrupted; " + VIDEO + " holds the ")) << lines[0];
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_EQ("h264", probeVideo(capture.out + "/" + VIDEO)["codec_name"]);
}

// A second interrupt a while after the first ends the capture at once, while
// it waits for an encoder that takes its time to finish: no encoder or worker
// keeps running and no unfinished video stays behind.
TEST(RenderWorkers, ALaterSecondInterruptEndsAtOnceAndLeavesNothing)
{
    Capture capture;
    writeFakeProgram(capture.bin, "ffmpeg", "cat >/dev/null; exec sleep 60");
    capture.options.env.push_back("PATH=" + capture.bin + ":/usr/bin:/bin");
    int sent = 0;
    auto first = std::chrono::steady_clock::now();
    capture.options.watch = [&](pid_t pid, const std::string& out) {
        if (sent == 0 && out.find(frameLine(1)) != std::string::npos) {
            kill(pid, SIGINT);
            first = std::chrono::steady_clock::now();
            sent = 1;
        } else if (sent == 1 && std::chrono::steady_clock::now() - first > std::chrono::milliseconds(1500)) {
            kill(pid, SIGINT);
            sent = 2;
        }
    };
    const ProgramRun run = capture.run();
    EXPECT_EQ(2, sent);
    EXPECT_EQ(128 + SIGINT, run.exitStatus) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted again: stopped at once")) << run.err;
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_FALSE(fileExists(capture.out + "/" + VIDEO));
}

// Killed outright, the capture cannot clean up: its children end with it,
// and the next capture in that folder removes the unfinished video.
TEST(RenderWorkers, AKilledCaptureTakesItsChildrenAndTheNextRemovesItsVideo)
{
    Capture capture;
    capture.options.signalWhenOutputHas = frameLine(2);
    capture.options.signalToSend = SIGKILL;
    ProgramRun run = capture.run();
    EXPECT_EQ(128 + SIGKILL, run.exitStatus);
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());
    const std::vector<std::string> left = hiddenEntries(capture.out);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0u, left[0].find("." + VIDEO + "."));

    capture.options.signalWhenOutputHas.clear();
    capture.options.keepInputOpen = false;
    capture.options.input = "\x1b";
    run = capture.run();
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("mirasynth: removed " + left[0] + ", the unfinished video of a capture that was killed\n"))
        << run.err;
    EXPECT_TRUE(hiddenEntries(capture.out).empty());
    EXPECT_TRUE(survivorsUnder(capture.dir.path).empty());   // Escape ends the workers too
    EXPECT_EQ("1", probeVideo(capture.out + "/" + VIDEO)["nb_read_frames"]);
}

}  // namespace
