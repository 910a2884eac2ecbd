// mirasynth-capture: renders the soundtrack, the speech track and every frame
// of the picture into files in the current folder, in a fixed order of phases.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "capture_run.h"
#include "children.h"
#include "descriptor_io.h"
#include "stream_relay.h"
#include "frame_clock.h"
#include "file_names.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "music_wave.h"
#include "soundtrack_buffer.h"
#include "phase_messages.h"
#include "program_start.h"
#include "status_line.h"
#include "encoder_identity.h"
#include "renderer_fingerprint.h"
#include "progress.h"
#include "stall_watch.h"
#include "render_loop.h"
#include "render_workers.h"
#include "scope_exit.h"
#include "speech_track.h"
#include "terminal.h"
#include "web_coding.h"

namespace {

FrameSize size;
std::string outDir;
bool web = false;
int encoderThreads = 0;
const ProgramOption OPTIONS[] = {
    outOption(&outDir, "  --out DIR    the folder the files go to (default: the current folder); DIR\n"
                       "               alone says the same\n"),
    sizeOption(&size),
    {"--web", nullptr, nullptr, &web,
     "  --web        also capture_WxH_web.mp4, the web stream: each frame's same\n"
     "               bytes encoded a second time, by a second ffmpeg, as H.264\n"
     "               High 4:2:0 in BT.709 (as mirasynth-mux --web encodes it),\n"
     "               from which mirasynth-mux --web then makes the web movie\n"
     "               without encoding the picture again; both numbers of the\n"
     "               size must be even\n"},
    encoderThreadsOption(&encoderThreads),
};

// What the capture holds beside its renderer while it draws: the
// synthesizer's state and the sound buffer, measured at its peak, and the
// maker of the movie's sound beside it, mirasynth-mux with its ffmpeg
// (docs/performance.md, "Memory").
constexpr uint64_t CAPTURE_SOUND_BYTES = uint64_t(128 + 160) << 20;

// What the capture draws and encodes, for its plan.
PlanNeeds captureNeeds(int workerSetting)
{
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    needs.frames = CAPTURE_FRAME_COUNT;
    needs.otherBytes = CAPTURE_SOUND_BYTES;
    needs.workerSetting = workerSetting;
    needs.threadSetting = encoderThreads;
    return needs;
}

const ProgramUsage USAGE = {
    "mirasynth-capture",
    "usage: mirasynth-capture [--size WxH] [--web] [--out DIR]\n"
    "       mirasynth-capture [--size WxH] [--web] DIR\n"
    "Renders the presentation into files in the current folder (or DIR),\n"
    "replacing them:\n"
    "  mirasynth.wav                      the soundtrack, 32-bit PCM stereo, 121.5 s\n"
    "  windows_gender_identification.wav  the speech track, 16-bit PCM stereo\n"
    "  capture_1920x1080.mp4              the picture, 7293 frames of 1920x1080 at\n"
    "                                     60 fps, encoded by ffmpeg (libx264); with\n"
    "                                     --size, capture_WxH.mp4 of that size\n"
    "  capture_1920x1080_web.mp4          with --web, the same frames for the web\n"
    "Without a GPU the frames take 8 to 12 minutes at 1920x1080 on two cores\n"
    "(a minute and a half on 15), three and a half times as long at 3840x2160;\n"
    "a line per frame on standard output and one with the time left on\n"
    "standard error show how far it is.\n"
    "Press Escape to end the capture early, or Ctrl-C to interrupt it: the video\n"
    "then holds the frames written so far.\n"
    "Ctrl-C again, a second or more later, stops at once and keeps no video.\n"
    "With --web both videos hold the same frames, and either is kept only\n"
    "when both are complete.\n"
    "mirasynth-mux then puts the three files together into one movie.\n",
    OPTIONS,
    "Before it renders anything it plans the run for the cores and the memory\n"
    "it may use (its affinity and CPU quota, MemAvailable, the limits of its\n"
    "cgroups, a Slurm allocation) and says the plan on standard error: a\n"
    "render worker for each core and the encoder's threads as x264 chooses\n"
    "them for those cores, or fewer of both where the memory is short; where\n"
    "not even one render process and one encoder thread fit, it refuses in\n"
    "one line with what it needs and what it may use, and writes nothing.\n"
    "Environment:\n"
    "  MIRASYNTH_RENDER_WORKERS  how many processes render frames side by side\n"
    "                            (default: the plan's, one per core on a\n"
    "                            software rasterizer where the memory allows,\n"
    "                            else 1)\n"
    "  MIRASYNTH_STALL_SECONDS   how long a render worker or the encoder may\n"
    "                            make no progress (neither bytes nor CPU time)\n"
    "                            before it is ended and the capture fails\n"
    "                            (default 900; after Ctrl-C, 3 are enough)\n"
    "Files:\n"
    "  mirasynth.wav, windows_gender_identification.wav, capture_WxH.mp4,\n"
    "  capture_WxH_web.mp4\n"
    "               in the current folder, each written as .NAME.XXXXXX there\n"
    "               and renamed when complete; a capture that was killed leaves\n"
    "               its unfinished video in .capture_WxH.mp4.XXXXXX, which the\n"
    "               next capture in that folder removes\n"
    "Exit status: 0 done or ended with Escape, 1 failure (said on standard\n"
    "error), 2 wrong arguments; interrupted by signal N, it ends by that signal\n"
    "(a shell shows 128+N, 130 for Ctrl-C).\n",
    nullptr,
    [] { return graphicsVersions() + encoderVersionLines() + speechEngineVersion() + planVersionLine(captureNeeds(0)); },
};


// The soundtrack into the music file's buffer, then the speech file.
Problem renderSound(WaveFile& musicWave)
{
    // Comes first so that a failure here costs no rendering time.
    if (Problem problem = startProgressThread()) return problem;
    renderSoundtrack(lpSoundBuffer);
    // 1 marks the phase as finished. The next phase sets it back to 0 before its work begins, or
    // it would start out as already done.
    setPhaseDone(1);
    // Reads what renderSoundtrack has just left in lpSoundBuffer, so it cannot move up. The wave
    // stays in memory, owned by the caller; captureVideo saves and releases it.
    if (Problem problem = fillMusicWave(musicWave, lpSoundBuffer)) return problem;
    std::printf("\n");

    SpeechTrack speech;
    if (Problem problem = prepareSpeechTrack(speech)) return problem;
    sayPhase(SPEECH_BEGINS);
    setPhaseDone(0);
    // The result is kept instead of returned at once, so that the phase is closed on failure too;
    // SPEECH_DONE is said on success alone.
    const Problem problem = renderSpeechTrack(speech);
    setPhaseDone(1);
    if (problem) return problem;
    sayPhase(SPEECH_DONE);
    return {};
}

// What the user is told at the end of a frame capture that ended as `end`,
// and the program's exit status.
int saidEnd(const CaptureRunEnd& end, const FrameSize& size)
{
    const int interrupt = interruptSignal();
    if (end.beforeFrames) {
        if (end.failure) return reportProblem(end.failure);
        sayNotice("interrupted before the frame capture; no video was written");
        return interruptedBy(interrupt);
    }
    if (end.failure) {
        std::printf("\n");   // ends the line of frame dots before the message
        return reportProblem(end.failure);
    }
    // "capture_WxH.mp4 holds", "capture_WxH.mp4 and capture_WxH_web.mp4 hold"
    const std::string videos =
        videoFileName(size) + (web ? " and " + videoFileName(size, VideoStream::WEB) : std::string());
    const std::string frames = " the " + std::to_string(end.framesWritten) + " frames written";
    if (interrupt != 0) {
        std::printf("\n");
        if (end.child) sayNotice(end.child.what);   // a child that stalled after the request
        if (!wholeFramesWritten(end)) {
            const std::string encoder =
                !web ? "its encoder" : end.encoder == VideoStream::WEB ? "the web encoder" : "the encoder";
            sayNotice("interrupted; " + videos + (web ? " are" : " is") + " not kept: " +
                      (end.encoderEnded ? encoder + " was ended"
                                        : "frame " + std::to_string(end.framesWritten) + " went into " +
                                              (web ? "them" : "it") + " only in part"));
        } else {
            sayNotice("interrupted; " + videos + (web ? " hold" : " holds") + frames + " so far");
        }
        return interruptedBy(interrupt);
    }
    if (end.frames == FramesEnd::ESCAPE)
        sayNotice("ended early with the Escape key; " + videos + (web ? " hold" : " holds") + frames);
    return EXIT_DONE;
}

// The movie's sound, made beside the frames by mirasynth-mux --sound-for
// (from this program's folder) once the sound files are written, so that
// the movie then takes seconds: its own messages kept aside, said only if
// it fails. A child that does not start is no failure: the movie makes the
// sound then.
struct SoundMaker {
    Child child;
    int messages = -1;
};

SoundMaker startMovieSound()
{
    SoundMaker maker;
    const std::string folder = programFolder();
    if (folder.empty()) return maker;
    maker.messages = memfd_create("movie-sound", MFD_CLOEXEC);
    if (maker.messages < 0) return maker;
    maker.child.args = {folder + "mirasynth-mux", "--sound-for",
                        std::to_string(CAPTURE_FRAME_COUNT), "--out", "."};
    maker.child.out.kind = StreamKind::NUL;
    maker.child.err = {StreamKind::DESCRIPTOR, maker.messages};
    if (startChild(maker.child)) maker.child.pid = -1;
    return maker;
}

// Waits for the movie's sound after a whole capture, saying it where it
// failed; otherwise (a capture that ended early makes a shorter movie, of
// another sound) ends it at once.
void endMovieSound(SoundMaker& maker, bool whole)
{
    if (maker.child.pid > 0) {
        if (!whole) killChild(maker.child.pid);
        const Problem problem = finishChild(maker.child);
        if (whole && problem) {
            std::string said;
            lseek(maker.messages, 0, SEEK_SET);
            (void)readAll(maker.messages, said);
            sayNotice("the movie's sound was not made beside the frames (" + problem.what + ": " + lastLine(said) +
                      "); mirasynth-mux makes it");
        }
    }
    if (maker.messages >= 0) close(maker.messages);
}

// From the encoder's start to the end of the frame capture: the music file is
// written while the encoder waits for its first frame.
int captureVideo(WaveFile& musicWave, FrameRenderer& renderer, const FrameSize& size)
{
    // From here on an interrupt ends the capture after the frame being
    // written, and one that comes later ends it at once, so that the render
    // workers, the encoder and its temporary folder are always ended and
    // cleaned up by this program.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    setSuddenEndNotice("\n", "mirasynth: interrupted again: stopped at once, the video is not kept\n");

    // The capture's own status line takes the place of ffmpeg's statistics.
    SoundMaker sound;
    CaptureJob job = captureJob(wholeCapture(), {size, ".", web, false, false, true});
    job.showStatus = true;
    job.readsEscape = true;
    job.whileStarting = [&]() -> Problem {
        sayPhase(MUSIC_FILE_BEGINS);
        if (Problem problem = saveWaveFile(musicWave, MUSIC_FILE_NAME)) return problem;
        std::printf(".");
        sayPhase(MUSIC_FILE_DONE);
        sayPhase(VIDEO_BEGINS);
        setPhaseDone(0);
        releaseWaveData(musicWave);
        sound = startMovieSound();
        return {};
    };
    const CaptureRunEnd end = runCapture(renderer, job);
    endMovieSound(sound, end.whole && end.kept);
    return saidEnd(end, size);
}

int capture(const FrameSize& size)
{
    int workerSetting = 0;
    if (Problem problem = readRenderWorkerSetting(workerSetting))
        return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);

    // The plan is said, or the run refused, before anything is rendered.
    const PlanNeeds needs = captureNeeds(workerSetting);
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, needs)) return reportProblem(problem);
    sayNotice("plan: " + planText(renderer.plan, needs));

    sayPhase(CAPTURE_BEGINS);
    std::printf("size of lpSoundBuffer %d\n", int(sizeof(lpSoundBuffer)));
    std::printf("duration %f\n", double(MUSIC_DURATION));
    std::printf("sampleRate %f\n", double(SAMPLE_RATE));
    std::printf("MAX_SAMPLES %d\n", MAX_SAMPLES);
    std::printf("SAMPLE_RATE %d\n", SAMPLE_RATE);
    std::printf("%d\n", int(MUSIC_DURATION * SAMPLE_RATE * 2));

    WaveFile musicWave{};
    const Problem sound = renderSound(musicWave);
    const int status = sound ? reportProblem(sound) : captureVideo(musicWave, renderer, size);
    // Released once the music file is saved; here where the run failed
    // before that.
    releaseWaveData(musicWave);
    if (status != EXIT_DONE) return status;

    setPhaseDone(1);
    sayPhase(CAPTURE_DONE);
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    // A status of 0 or more means that the program is to end now with it, so 0 ends it as well; a
    // negative one means go on. choosePlace below answers in the same way.
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::string folder;
    if (const int status = choosePlace(USAGE, operands, outDir, nullptr, "as DIR", folder); status >= 0) return status;
    // Can be checked only when the options are known, and is checked before the folder is entered
    // or anything is rendered.
    if (web && !webSizeFits(size))
        return refuseArguments(USAGE, "the web stream needs a size of even numbers, not " + size.text());
    // Every file the capture writes goes into its current folder.
    if (folder != "." && chdir(folder.c_str()) != 0)
        return reportProblem({"cannot write in " + folder + ": " + std::strerror(errno)});
    // The status passes through endProgram because it may come from interruptedBy, in which case
    // the program has to end by that signal and not with a plain number.
    return endProgram(capture(size));
}
