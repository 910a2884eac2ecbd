// How the programs meet the system, as users and launchers cause it for
// real: signals a launcher left ignored, files flushed to disk before they
// are put in place, leftovers of programs killed outright (also while they
// made their temporary), an interrupt just after the movie is in place, one
// way to end when interrupted, and a shared folder where someone swaps a
// temporary file for a link.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "capture_watch.h"
#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";
const std::string MUSIC = "mirasynth.wav";
const std::string SPEECH = "windows_gender_identification.wav";
const std::string MOVIE = "mirasynth_1920x1080.mp4";

// A second of silence as a 44100 Hz stereo PCM WAV file of `bits` bits.
void writeSilence(const std::string& path, int bits)
{
    const uint32_t rate = 44100, block = 2 * bits / 8, data = rate * block;
    std::string header = "RIFF";
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header += char(value >> (8 * i));
    };
    put(36 + data, 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * block, 4);
    put(block, 2);
    put(uint32_t(bits), 2);
    header += "data";
    put(data, 4);
    std::ofstream(path, std::ios::binary) << header << std::string(data, '\0');
}

// The movie tool's inputs, small: a second of silence in each sound file and
// a short video, in `folder`.
void makeMuxInputs(const std::string& folder)
{
    writeSilence(folder + "/" + MUSIC, 32);
    writeSilence(folder + "/" + SPEECH, 16);
    runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64:r=60", "-frames:v",
                                  "30", "-c:v", "libx264", folder + "/" + VIDEO});
}

// A stand-in for ffmpeg on PATH that waits `seconds` before it becomes the
// real one; returns the PATH entry.
std::string slowFfmpeg(const std::string& folder, int seconds)
{
    writeFakeProgram(folder, "ffmpeg", "sleep " + std::to_string(seconds) + "; exec /usr/bin/ffmpeg \"$@\"");
    return "PATH=" + folder + ":/usr/bin:/bin";
}

// A launcher that ignores SIGCHLD, as some services and launchers do: the
// programs must still wait for their children (the encoder, the render
// workers, ffmpeg) and keep what they made.
TEST(ProgramEndings, AnIgnoredSigchldChangesNothing)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    ProgramOptions launcher;
    launcher.ignoredSignals = {SIGCHLD};
    launcher.workDir = dir.path;
    const ProgramRun bench = runProgram(builtProgram("capture_bench"), {"3720", "4"}, launcher);
    EXPECT_EQ(0, bench.exitStatus) << bench.err;
    EXPECT_NE(std::string::npos, bench.out.find("frames 3720 to 3723: ")) << bench.out;
    const ProgramRun mux = runProgram(builtProgram("mirasynth-mux"), {dir.path}, launcher);
    EXPECT_EQ(0, mux.exitStatus) << mux.err;
    EXPECT_EQ("aac", probeStream(dir.file(MOVIE), "a:0")["codec_name"]);
}

// nohup leaves SIGHUP ignored, so that a logout does not end the program: a
// hang-up must not end it either.
TEST(ProgramEndings, ASignalIgnoredAtTheStartStaysIgnored)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    ProgramOptions nohup;
    nohup.ignoredSignals = {SIGHUP};
    nohup.workDir = dir.path;
    nohup.signalAfterMs = 2500;
    nohup.signalToSend = SIGHUP;
    const ProgramRun bench = runProgram(builtProgram("capture_bench"), {"3720", "40"}, nohup);
    EXPECT_EQ(0, bench.exitStatus) << bench.err;
    EXPECT_NE(std::string::npos, bench.out.find("frames 3720 to 3759: ")) << bench.out;

    nohup.env = {slowFfmpeg(dir.file("slow"), 2)};
    nohup.signalAfterMs = 1000;
    const ProgramRun mux = runProgram(builtProgram("mirasynth-mux"), {dir.path}, nohup);
    EXPECT_EQ(0, mux.exitStatus) << mux.err;
    EXPECT_TRUE(fileExists(dir.file(MOVIE)));
}

// What strace saw of a program's renames and flushes, one call a line.
struct Trace {
    std::vector<std::string> lines;
};

Trace traceFlushes(const std::string& program, const std::vector<std::string>& args, const std::string& workDir)
{
    TempDir logDir;
    const std::string log = logDir.file("strace.log");
    std::vector<std::string> all = {"-f", "-y", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                    program};
    all.insert(all.end(), args.begin(), args.end());
    ProgramOptions options;
    options.workDir = workDir;
    const ProgramRun run = runProgram("/usr/bin/strace", all, options);
    EXPECT_EQ(0, run.exitStatus) << program << ": " << run.err;
    Trace trace;
    std::istringstream text(readWholeFile(log));
    for (std::string line; std::getline(text, line);) trace.lines.push_back(line);
    return trace;
}

// A crash just after a file was put in place must not leave it empty or cut
// short where the earlier one was: its data reaches the disk before it is
// renamed to its name, and the folder after.
TEST(ProgramEndings, FilesReachTheDiskBeforeAndAfterTheyArePutInPlace)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string name;   // the file put in place
    };
    const Case cases[] = {
        {"mirasynth-music", {dir.file("music.wav")}, "music.wav"},
        {"mirasynth-mux", {dir.path}, MOVIE},
        {"capture_bench", {"3720", "2"}, VIDEO},
    };
    // renameat(3</dir/.name.XXXXXX>, "name", 4</dir>, "name") or rename("/dir/.name.XXXXXX", "/dir/name")
    const std::regex renamed(R"re(rename(at2?)?\((\d+<([^>]*)>, )?"([^"]*)", (\d+<([^>]*)>, )?"([^"]*)")re");
    const std::regex flushed(R"re(f(data)?sync\(\d+<([^>]*)>\) = 0)re");
    for (const Case& c : cases) {
        const Trace trace = traceFlushes(builtProgram(c.program), c.args, dir.path);
        int renameAt = -1;
        std::string folder, temporary;
        for (size_t i = 0; i < trace.lines.size() && renameAt < 0; ++i) {
            std::smatch m;
            if (!std::regex_search(trace.lines[i], m, renamed)) continue;
            const std::string to = m[6].length() ? m[6].str() + "/" + m[7].str() : m[7].str();
            if (std::filesystem::path(to).filename() != c.name) continue;
            renameAt = int(i);
            folder = std::filesystem::path(to).parent_path().string();
            temporary = m[3].length() ? m[3].str() + "/" + m[4].str() : m[4].str();
        }
        ASSERT_LE(0, renameAt) << c.program << " put no " << c.name << " in place";
        bool fileFlushed = false, folderFlushed = false;
        for (size_t i = 0; i < trace.lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(trace.lines[i], m, flushed)) continue;
            const std::string path = m[2].str();
            if (int(i) < renameAt) fileFlushed = fileFlushed || path == temporary;
            if (int(i) > renameAt) folderFlushed = folderFlushed || path == folder;
        }
        EXPECT_TRUE(fileFlushed) << c.program << ": " << temporary << " is not flushed before it is renamed";
        EXPECT_TRUE(folderFlushed) << c.program << ": " << folder << " is not flushed after the rename";
    }
}

// Waits until `folder` has an entry whose name begins with `prefix`, for at
// most `seconds`, with inotify so as not to miss a short-lived one.
bool waitForEntry(const std::string& folder, const std::string& prefix, double seconds)
{
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found = found || entry.path().filename().string().rfind(prefix, 0) == 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!found && std::chrono::steady_clock::now() < until) {
        struct pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) found = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return found;
}

// How many temporaries in `folder` are under their own names, not under the
// names ending in "~" that they are made under.
int lockedTemporaries(const std::string& folder)
{
    int count = 0;
    for (const std::string& name : hiddenEntries(folder)) count += name.back() != '~';
    return count;
}

// Killed outright, a program cannot clean up; the next run that writes the
// same file in that folder removes what it left, and says so.
TEST(ProgramEndings, TheNextRunRemovesWhatAKilledOneLeft)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    struct Case {
        std::string program;
        std::vector<std::string> env;
        std::string temporary;   // how the names of its temporaries begin
        int leftovers;
        std::vector<std::string> before;   // what runs first, with its arguments
    };
    // For the movie tool, the movie's sound is made first, as a capture
    // makes it beside its frames, and kept: its ffmpeg then gets stuck
    // writing the movie, its temporary there.
    const Case cases[] = {
        {"mirasynth-music", {}, "." + MUSIC + ".", 1, {}},
        {"mirasynth-mux", {"PATH=" + writeFakeProgram(dir.file("stuck"), "ffmpeg", "exec sleep 30") + ":/usr/bin:/bin"},
         "." + MOVIE + ".", 1, {builtProgram("mirasynth-mux"), "--sound-for", "30", dir.path}},
    };
    for (const Case& c : cases) {
        if (!c.before.empty()) runOrFail(c.before[0], {c.before.begin() + 1, c.before.end()});
        ProgramOptions options;
        options.workDir = dir.path;
        options.env = c.env;
        std::atomic<pid_t> running{-1};
        options.watch = [&](pid_t pid, const std::string&) { running = pid; };
        std::thread killer([&] {
            if (!waitForEntry(dir.path, c.temporary, 60)) return;
            for (int wait = 0; wait < 100 && lockedTemporaries(dir.path) < c.leftovers; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(running.load(), SIGKILL);
        });
        ProgramRun run = runProgram(builtProgram(c.program), {}, options);
        killer.join();
        ASSERT_EQ(SIGKILL, run.endedBySignal) << c.program << ": " << run.err;
        const std::vector<std::string> left = hiddenEntries(dir.path);
        ASSERT_EQ(size_t(c.leftovers), left.size()) << c.program;

        options.env.clear();
        run = runProgram(builtProgram(c.program), {}, options);
        EXPECT_EQ(0, run.exitStatus) << run.err;
        for (const std::string& name : left)
            EXPECT_NE(std::string::npos, run.err.find("mirasynth: removed " + name + ", ")) << run.err;
        EXPECT_TRUE(hiddenEntries(dir.path).empty()) << c.program;
    }
}

// Killed while it makes its temporary (held there by strace), before the
// temporary has its own name, a program leaves it under the name it is made
// under, unlocked, as a live program has it for a moment: the next run
// leaves it alone; once it is an hour old, it is a leftover, removed with
// the notice.
TEST(ProgramEndings, WhatAProgramKilledWhileMakingATemporaryLeftGoesOnceAnHourOld)
{
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path;
    bool killed = false;
    options.watch = [&](pid_t strace, const std::string&) {
        if (killed || hiddenEntries(dir.path).empty()) return;
        const std::string traced = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
        kill(pid_t(std::atol(readWholeFile(traced).c_str())), SIGKILL);
        killed = true;
    };
    runProgram("/usr/bin/strace", {"-o", "/dev/null", "-e", "trace=renameat2", "-e",
                                   "inject=renameat2:delay_enter=2000000:when=1", builtProgram("mirasynth-music")},
               options);
    ASSERT_TRUE(killed);
    const std::vector<std::string> left = hiddenEntries(dir.path);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ("." + MUSIC + ".", left[0].substr(0, MUSIC.size() + 2));
    EXPECT_EQ('~', left[0].back()) << left[0];

    options.watch = nullptr;
    ProgramRun run = runProgram(builtProgram("mirasynth-music"), {}, options);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("removed")) << run.err;
    EXPECT_EQ(left, hiddenEntries(dir.path));

    const time_t anHourAgo = time(nullptr) - 3601;
    const struct timespec times[2] = {{anHourAgo, 0}, {anHourAgo, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file(left[0]).c_str(), times, AT_SYMLINK_NOFOLLOW));
    run = runProgram(builtProgram("mirasynth-music"), {}, options);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: removed " + left[0] + ", ")) << run.err;
    EXPECT_TRUE(hiddenEntries(dir.path).empty());
}

// The movie tool ends at once on an interrupt; one that comes just after the
// movie was put in place (held there for three seconds by strace) must not
// say that no movie was written: it was.
TEST(ProgramEndings, AnInterruptAfterTheMovieIsInPlaceKeepsIt)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    ProgramOptions options;
    bool sent = false;
    options.watch = [&](pid_t strace, const std::string&) {
        if (sent || !fileExists(dir.file(MOVIE))) return;
        const std::string traced = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
        kill(pid_t(std::atol(readWholeFile(traced).c_str())), SIGINT);
        sent = true;
    };
    const ProgramRun run = runProgram("/usr/bin/strace", {"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                                          "-e", "inject=rename,renameat,renameat2:delay_exit=3000000",
                                                          builtProgram("mirasynth-mux"), dir.path},
                                      options);
    ASSERT_TRUE(sent);
    EXPECT_EQ(SIGINT, run.endedBySignal) << run.exitStatus << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("no movie was written")) << run.err;
    EXPECT_EQ("aac", probeStream(dir.file(MOVIE), "a:0")["codec_name"]);
    EXPECT_TRUE(hiddenEntries(dir.path).empty());
}

// Every program that is interrupted ends the same way once it has cleaned
// up: by the signal, as shells expect (a loop in a script then stops too).
TEST(ProgramEndings, EveryInterruptedProgramEndsByItsSignal)
{
    TempDir dir;
    makeMuxInputs(dir.path);
    Capture capture;
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string signalWhenOutputHas;   // or
        int signalAfterMs;
    };
    const Case cases[] = {
        {capture.bin + "/mirasynth-capture", {}, {"MIRASYNTH_RENDER_WORKERS=1"}, frameLine(1), -1},
        {builtProgram("capture_bench"), {"3720", "200"}, {}, "", 2000},
        {builtProgram("mirasynth-mux"), {dir.path}, {slowFfmpeg(dir.file("slow"), 5)}, "", 1000},
        {builtProgram("mirasynth-music"), {dir.file("music.wav")}, {}, "", 300},
        {builtProgram("mirasynth-lock"), {dir.file("run.lock"), "sleep", "30"}, {}, "", 300},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        options.workDir = capture.out;
        options.keepInputOpen = true;
        options.env = c.env;
        options.signalToSend = SIGINT;
        options.signalWhenOutputHas = c.signalWhenOutputHas;
        options.signalAfterMs = c.signalAfterMs;
        const ProgramRun run = runProgram(c.program, c.args, options);
        EXPECT_EQ(SIGINT, run.endedBySignal) << c.program << " ended with status " << run.exitStatus << ": "
                                             << run.err;
    }
}

// In a folder others may write in (mode 777, no sticky bit), someone swaps
// the movie's temporary file for a link to a file of the user's as soon as it
// appears. Nothing may be written through the link.
TEST(ProgramEndings, ALinkSwappedInForATemporaryFileIsNotFollowed)
{
    TempDir dir;
    const std::string shared = makeFolder(dir.file("shared"), 0777);
    makeMuxInputs(shared);
    const std::string mine = makeFolder(dir.file("mine"), 0755);
    const std::string victim = mine + "/notes.txt";
    std::ofstream(victim) << "the user's own notes\n";

    // The other user, ready before the movie tool starts.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t other = fork();
    if (other == 0) {
        const int watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, shared.c_str(), IN_CREATE | IN_MOVED_TO);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        ssize_t ignored = write(ready[1], "r", 1);
        (void)ignored;
        const std::string prefix = "." + MOVIE + ".";
        for (;;) {
            alignas(inotify_event) char events[4096];
            const ssize_t got = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const std::string name = event->len ? event->name : "";
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) continue;
                const std::string path = shared + "/" + name;
                unlink(path.c_str());
                _exit(symlink(victim.c_str(), path.c_str()) == 0 ? 0 : 4);
            }
        }
    }
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    const ProgramRun run = runProgram(builtProgram("mirasynth-mux"), {shared});
    int status = 0;
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user did not swap the file";
    EXPECT_EQ("the user's own notes\n", readWholeFile(victim));
    struct stat link;
    EXPECT_FALSE(lstat(shared.c_str(), &link) == 0 && lstat((shared + "/" + MOVIE).c_str(), &link) == 0 &&
                 S_ISLNK(link.st_mode))
        << "a link was put in place as the movie";
    EXPECT_EQ(1, run.exitStatus) << run.err;
}

}  // namespace
