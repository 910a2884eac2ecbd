// A segment whose children fail for real, as a user's machine causes it: a
// render worker killed or stopped, an encoder stopped, an encoder that fails
// and says why.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "capture_watch.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// A segment first asks ffmpeg its version and x264's (for its record): the
// stand-ins leave those questions to the real ffmpeg.
const std::string ASKED_OF_FFMPEG =
    "case \" $* \" in *\" -version \"*|*\" lavfi \"*) exec /usr/bin/ffmpeg \"$@\";; esac; ";

// What a failed or interrupted segment leaves in its folder: nothing but the
// folder's renderer, which the first segment fixes before it renders.
const std::vector<std::string> ONLY_THE_RENDERER = {"renderer_320x180.txt"};

// A segment run from copies of the programs in its own folder, with two
// render workers and the stand-in for ffmpeg that the test writes in `bin`.
struct Segment {
    TempDir dir;
    std::string bin = copyPrograms(dir.file("bin"), {"mirasynth-segment", "mirasynth-render-worker"});
    std::string out = makeFolder(dir.file("out"), 0755);
    ProgramOptions options;

    Segment()
    {
        options.env = {"MIRASYNTH_RENDER_WORKERS=2", "PATH=" + bin + ":/usr/bin:/bin"};
        options.timeoutSeconds = 120;
    }
    ProgramRun run(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = args;
        all.push_back(out);
        return runProgram(bin + "/mirasynth-segment", all, options);
    }
};

// A number from a line "<name>: <number>" of /proc/PID/io, or -1.
long long ioCount(pid_t pid, const std::string& name)
{
    const std::string io = readWholeFile("/proc/" + std::to_string(pid) + "/io");
    const size_t at = io.find(name + ": ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + name.size() + 2);
}

// The bytes waiting in the pipe that is descriptor `fd` of process `pid`.
long pipeBytes(pid_t pid, int fd)
{
    const int pipe = open(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int bytes = -1;
    if (pipe >= 0 && ioctl(pipe, FIONREAD, &bytes) != 0) bytes = -1;
    if (pipe >= 0) close(pipe);
    return bytes;
}

constexpr long long SMALL_FRAME = 320 * 180 * 3;

// The segment's encoder (the capture's, or with `web` the web stream's,
// whose arguments hold "-crf 16") once it has read three frames, or -1.
pid_t encoderPastThreeFrames(const std::string& out, bool web)
{
    for (pid_t pid : processesUnder(out)) {
        // The arguments are apart by zero bytes.
        const std::string cmdline = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
        const bool isWeb = cmdline.find(std::string("-crf\0" "16", 7)) != std::string::npos;
        if (cmdline.rfind("ffmpeg", 0) == 0 && isWeb == web && ioCount(pid, "rchar") > 3 * SMALL_FRAME) return pid;
    }
    return -1;
}

// Render worker 2 once the encoder has read three frames, or -1: the segment
// has then taken a frame of each worker, so the worker is past its start.
// (Not by the bytes the worker wrote: those also count what a sanitizer's
// runtime writes when it starts, half a MiB for ThreadSanitizer's.)
pid_t workerPastItsStart(const std::string& bin, const std::string& out)
{
    const pid_t worker = renderWorkerUnder(bin, 2);
    return worker > 0 && encoderPastThreeFrames(out, false) > 0 ? worker : -1;
}

// Stops render worker 2 with SIGSTOP once it is past its start, from a
// segment's watch; returns its pid once stopped.
pid_t stopWorkerMidway(const std::string& bin, const std::string& out)
{
    const pid_t worker = workerPastItsStart(bin, out);
    if (worker > 0) kill(worker, SIGSTOP);
    return worker;
}

// Stops the segment's encoder with SIGSTOP once it has read three frames,
// from a segment's watch; returns its pid once stopped.
pid_t stopEncoderMidway(const std::string& out, bool web)
{
    const pid_t encoder = encoderPastThreeFrames(out, web);
    if (encoder > 0) kill(encoder, SIGSTOP);
    return encoder;
}

// Whether process `pid` waits to put more into its standard output (a
// write, or a vmsplice of a frame's pages): a render worker whose pipe is
// full, partway through a frame.
bool writingToItsPipe(pid_t pid)
{
    const std::string call = readWholeFile("/proc/" + std::to_string(pid) + "/syscall");
    for (const long number : {long(SYS_write), long(SYS_vmsplice)}) {
        if (call.rfind(std::to_string(number) + " 0x1 ", 0) == 0) return true;
    }
    return false;
}

// Frames of 1280x720 are larger than a worker's pipe (1 MiB): a worker
// killed while it waits to write the rest of one leaves part of it behind.
// The encoder, a stand-in in front of ffmpeg, takes two frames and a bit
// more and then waits: the segment is then halfway through the third frame
// (worker 1's), and worker 1, its pipe full, halfway through writing it.
// Killed there, worker 1 is started again from that frame, the bytes the
// encoder has of it are dropped, and the stream into the encoder and the
// segment are byte for byte those of a run without the death.
TEST(SegmentFaults, AWorkerKilledHalfwayThroughAFrameIsStartedAgainAndNothingChanges)
{
    const std::vector<std::string> range = {"--size", "1280x720", "3700", "3707"};
    constexpr long FRAME = 1280L * 720 * 3;
    Segment whole;
    writeFakeProgram(whole.bin, "ffmpeg", ASKED_OF_FFMPEG + "tee \"$STREAM\" | /usr/bin/ffmpeg \"$@\"");
    whole.options.env.push_back("STREAM=" + whole.dir.file("stream"));
    const ProgramRun wholeRun = whole.run(range);
    ASSERT_EQ(0, wholeRun.exitStatus) << wholeRun.err;

    Segment killed;
    writeFakeProgram(killed.bin, "ffmpeg", ASKED_OF_FFMPEG + "{ head -c " + std::to_string(2 * FRAME + 100000) +
                         "; touch \"$HELD\"; until [ -e \"$GO\" ]; do sleep 0.1; done; cat; } | "
                         "tee \"$STREAM\" | /usr/bin/ffmpeg \"$@\"");
    const std::string held = killed.dir.file("held"), go = killed.dir.file("go");
    killed.options.env.push_back("STREAM=" + killed.dir.file("stream"));
    killed.options.env.push_back("HELD=" + held);
    killed.options.env.push_back("GO=" + go);
    bool done = false;
    killed.options.watch = [&](pid_t, const std::string&) {
        const pid_t worker = renderWorkerUnder(killed.bin, 1);
        if (done || !fileExists(held) || worker < 0 || !writingToItsPipe(worker)) return;
        kill(worker, SIGKILL);
        std::ofstream{go};
        done = true;
    };
    const ProgramRun run = killed.run(range);
    ASSERT_TRUE(done) << run.err;
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("mirasynth: render worker 1 of 2 was ended by signal 9 at frame 3702; started again (1 of 3)\n",
              run.err);
    EXPECT_EQ(size_t(8 * FRAME), readWholeFile(killed.dir.file("stream")).size());
    EXPECT_TRUE(readWholeFile(whole.dir.file("stream")) == readWholeFile(killed.dir.file("stream")))
        << "the stream into the encoder differs";
    const std::string name = "/segment_1280x720_3700_3707.mp4";
    EXPECT_TRUE(readWholeFile(whole.out + name) == readWholeFile(killed.out + name)) << "the segment differs";
    EXPECT_TRUE(survivorsUnder(killed.dir.path).empty());
}

// The same worker killed a fourth time: the segment fails as it would
// without restarts, after a notice for each of the three, keeping no segment.
TEST(SegmentFaults, AWorkerKilledFourTimesEndsTheSegment)
{
    Segment segment;
    std::vector<pid_t> killed;
    segment.options.watch = [&](pid_t, const std::string&) {
        // The first once it is past its start, then each new one at once.
        const pid_t worker =
            killed.empty() ? workerPastItsStart(segment.bin, segment.out) : renderWorkerUnder(segment.bin, 2);
        if (killed.size() == 4 || worker < 0 || std::find(killed.begin(), killed.end(), worker) != killed.end()) return;
        kill(worker, SIGKILL);
        killed.push_back(worker);
    };
    const ProgramRun run = segment.run({"--size", "320x180", "0", "900"});
    ASSERT_EQ(4u, killed.size()) << run.err;
    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ("", fourDeathsAmiss(run.err, "render worker 2 of 2")) << run.err;
    EXPECT_EQ(ONLY_THE_RENDERER, entriesOf(segment.out));
    EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
}

// A stall limit that is no whole number of seconds is refused as the number
// of render workers is: one line, status 2, nothing written.
TEST(SegmentFaults, AStallLimitThatIsNoNumberOfSecondsIsRefused)
{
    for (const std::string value : {"0", "abc", "86401"}) {
        for (const std::string program : {"mirasynth-segment", "mirasynth-capture"}) {
            TempDir dir;
            ProgramOptions options;
            options.workDir = dir.path;
            options.env = {"MIRASYNTH_STALL_SECONDS=" + value};
            const std::vector<std::string> args = program == "mirasynth-segment"
                                                      ? std::vector<std::string>{"0", "9", dir.path}
                                                      : std::vector<std::string>{};
            const ProgramRun run = runProgram(builtProgram(program), args, options);
            EXPECT_EQ(2, run.exitStatus) << program << " " << value;
            EXPECT_EQ("mirasynth: MIRASYNTH_STALL_SECONDS must be a whole number from 1 to 86400, not \"" + value +
                          "\"\n",
                      run.err);
            EXPECT_EQ("", run.out);
            EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << program << " " << value;
        }
    }
}

// A worker stopped halfway makes no progress: after the stall limit it is
// named and ended, and the segment fails, keeping no segment.
TEST(SegmentFaults, AStoppedWorkerIsNamedAndEndedAfterTheStallLimit)
{
    Segment segment;
    segment.options.env.push_back("MIRASYNTH_STALL_SECONDS=3");
    pid_t stopped = -1;
    segment.options.watch = [&](pid_t, const std::string&) {
        if (stopped < 0) stopped = stopWorkerMidway(segment.bin, segment.out);
    };
    const ProgramRun run = segment.run({"--size", "320x180", "0", "900"});
    ASSERT_GT(stopped, 0) << run.err;
    EXPECT_EQ(1, run.exitStatus) << run.err;
    const std::vector<std::string> lines = ownLines(run.err);
    ASSERT_EQ(1u, lines.size()) << run.err;
    EXPECT_EQ(0u, lines[0].find("mirasynth: render worker 2 of 2 made no progress for 3 s: ended after ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(" frames; no video was written")) << lines[0];
    EXPECT_EQ(ONLY_THE_RENDERER, entriesOf(segment.out));
    EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
}

// The encoder stopped halfway: once its pipe is full it makes no progress,
// and after the stall limit it is named and ended; the line ends with the
// last line it wrote. With --web, the web stream's encoder stopped so: the
// frames that go into both encoders wait on it, and it is named so.
TEST(SegmentFaults, AStoppedEncoderIsNamedAndEndedAfterTheStallLimit)
{
    for (const bool web : {false, true}) {
        Segment segment;
        segment.options.env.push_back("MIRASYNTH_STALL_SECONDS=3");
        pid_t stopped = -1;
        segment.options.watch = [&](pid_t, const std::string&) {
            if (stopped < 0) stopped = stopEncoderMidway(segment.out, web);
        };
        std::vector<std::string> args = {"--size", "320x180", "0", "900"};
        if (web) args.insert(args.begin(), "--web");
        const ProgramRun run = segment.run(args);
        ASSERT_GT(stopped, 0) << run.err;
        EXPECT_EQ(1, run.exitStatus) << run.err;
        const std::vector<std::string> lines = ownLines(run.err);
        ASSERT_EQ(1u, lines.size()) << run.err;
        const std::string encoder = web ? "the web encoder ffmpeg" : "the encoder ffmpeg";
        EXPECT_EQ(0u, lines[0].find("mirasynth: " + encoder + " made no progress for 3 s: ended after ")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(" frames; no video was written: ")) << lines[0];
        EXPECT_EQ(ONLY_THE_RENDERER, entriesOf(segment.out));
        EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
    }
}

// SIGTERM while the segment waits for the frame of a stopped worker: the
// stall limit is far off, but after the request a few seconds without
// progress are enough. The segment ends by the signal, keeping no segment
// (the test gives it 60 s; it would otherwise wait 900).
TEST(SegmentFaults, AnInterruptDoesNotWaitForAStoppedWorker)
{
    Segment segment;
    segment.options.timeoutSeconds = 60;
    pid_t stopped = -1;
    bool drained = false, sent = false;
    auto drainedAt = std::chrono::steady_clock::now();
    segment.options.watch = [&](pid_t pid, const std::string&) {
        if (stopped < 0) stopped = stopWorkerMidway(segment.bin, segment.out);
        // Once the stopped worker's pipe is empty, the segment soon waits on it.
        if (stopped > 0 && !drained && pipeBytes(stopped, 1) == 0) {
            drained = true;
            drainedAt = std::chrono::steady_clock::now();
        }
        if (drained && !sent && std::chrono::steady_clock::now() > drainedAt + std::chrono::seconds(1)) {
            kill(pid, SIGTERM);
            sent = true;
        }
    };
    const ProgramRun run = segment.run({"--size", "320x180", "0", "900"});
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(SIGTERM, run.endedBySignal) << run.exitStatus << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("mirasynth: render worker 2 of 2 made no progress for 3 s after the request to stop: ended\n"
                           "mirasynth: interrupted; segment_320x180_0000_0900.mp4 is not kept ("))
        << run.err;
    EXPECT_EQ(ONLY_THE_RENDERER, entriesOf(segment.out));
    EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
}

// The segment runs its encoder quiet: what the encoder says is not shown,
// but the one line of the failure ends with its last line. With --web, the
// web stream's encoder (a stand-in for it alone, known by its -crf 16) that
// takes every frame and fails at the end: the line names the web encoder,
// and neither file is kept, though the capture's encoder finished its own.
TEST(SegmentFaults, AFailingEncoderIsOneLineEndingWithWhatItSaid)
{
    const std::string fails = "cat >/dev/null; echo 'frame=   11 fps=1.0' >&2; "
                              "echo 'Error writing trailer: No space left on device' >&2; exit 1";
    for (const bool web : {false, true}) {
        Segment segment;
        writeFakeProgram(segment.bin, "ffmpeg",
                         ASKED_OF_FFMPEG + (web ? "case \" $* \" in *\" -crf 16 \"*) " + fails +
                                                      ";; esac; exec /usr/bin/ffmpeg \"$@\""
                                                : fails));
        std::vector<std::string> args = {"--size", "320x180", "3700", "3710"};
        if (web) args.insert(args.begin(), "--web");
        const ProgramRun run = segment.run(args);
        EXPECT_EQ(1, run.exitStatus) << run.err;
        EXPECT_EQ(std::string("mirasynth: ") + (web ? "the web encoder" : "the encoder") +
                      " failed after 11 frames: ffmpeg exited with status 1: "
                      "Error writing trailer: No space left on device\n",
                  run.err);
        EXPECT_EQ(ONLY_THE_RENDERER, entriesOf(segment.out));
        EXPECT_TRUE(survivorsUnder(segment.dir.path).empty());
    }
}

}  // namespace
