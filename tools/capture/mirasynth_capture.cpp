// mirasynth-capture: renders the soundtrack, the speech track and every frame
// of the picture into files in the current folder, in a fixed order of phases.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture_loop.h"
#include "capture_keys.h"
#include "children.h"
#include "encoder_pipe.h"
#include "graphics_context.h"
#include "music_wave.h"
#include "program_args.h"
#include "progress.h"
#include "render_workers.h"
#include "render_loop.h"
#include "scene_program.h"
#include "speech_track.h"

static int fail()
{
    return 1;
}

static const ProgramUsage USAGE = {
    "mirasynth-capture",
    "usage: mirasynth-capture\n"
    "Renders the presentation into files in the current folder, replacing them:\n"
    "  mirasynth.wav                      the soundtrack, 32-bit PCM stereo, 121.5 s\n"
    "  windows_gender_identification.wav  the speech track, 16-bit PCM stereo\n"
    "  capture_1920x1080.mp4              the picture, 7293 frames of 1920x1080 at\n"
    "                                     60 fps, encoded by ffmpeg (libx264)\n"
    "Takes no arguments. Without a GPU the frames take half an hour or more;\n"
    "progress is shown frame by frame. Press Escape to end the capture early, or\n"
    "Ctrl-C to interrupt it: the video then holds the frames written so far.\n"
    "Ctrl-C again, a second or more later, stops at once and keeps no video.\n"
    "mirasynth-mux then puts the three files together into one movie.\n"
    "Options:\n"
    "  -h, --help   show this and exit\n"
    "Environment:\n"
    "  MIRASYNTH_RENDER_WORKERS  how many processes render frames side by side\n"
    "                            (default: one per core on a software rasterizer,\n"
    "                            else 1)\n"
    "Exit status: 0 done or ended with Escape, 1 failure (said on standard\n"
    "error), 2 wrong arguments, 128+N interrupted by signal N (130 for Ctrl-C).\n",
};

// Ends the frame capture: stops the render workers (frames they rendered
// ahead are dropped), closes the encoder's input and waits for it to finish
// the video, then tells how the capture went. Returns the exit status. A
// capture that failed keeps no video: an earlier one stays as it was.
static int finishCapture(const CaptureResult& capture, EncoderPipe& encoder, RenderWorkers& workers)
{
    if (capture.end == CaptureEnd::WORKER_FAILED) {
        abandonFramePipeline(workers, encoder);
        endKeyPolling();
        std::printf("\n");   // ends the line of frame dots before the message
        std::fprintf(stderr, "mirasynth: %s after %d frames; no video was written\n", capture.problem.c_str(),
                     capture.framesWritten);
        return fail();
    }
    stopRenderWorkers(workers);
    const std::string encoderProblem = closeEncoderPipe(encoder);
    const int interrupt = interruptSignal();
    endKeyPolling();
    if (capture.end != CaptureEnd::ENCODER_FAILED && encoderProblem.empty() && interrupt == 0) return 0;

    std::printf("\n");   // ends the line of frame dots before the message
    if (capture.end == CaptureEnd::ENCODER_FAILED) {
        std::fprintf(stderr, "mirasynth: the encoder stopped taking frames after %d frames (%s; %s)\n",
                     capture.framesWritten, std::strerror(capture.writeError),
                     encoderProblem.empty() ? "ffmpeg exited with status 0" : encoderProblem.c_str());
        return fail();
    }
    if (!encoderProblem.empty()) {
        std::fprintf(stderr, "mirasynth: the encoder failed after %d frames: %s\n", capture.framesWritten,
                     encoderProblem.c_str());
        return fail();
    }
    std::fprintf(stderr, "mirasynth: interrupted; %s holds the %d frames written so far\n", VIDEO_FILE_NAME,
                 capture.framesWritten);
    return 128 + interrupt;
}

int main(int argc, char** argv)
{
    if (const int status = readArguments(USAGE, argc, argv, nullptr); status >= 0) return status;
    keepStandardDescriptors();

    // Progress dots and frame lines must appear as they happen, and each
    // message must reach the console in one piece.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A full disk or a file size limit must fail the write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);

    int workerSetting = 0;
    if (!readRenderWorkerSetting(workerSetting)) return 2;

    GraphicsContext context;
    if (!openGraphicsContext(context)) return fail();

    std::printf("mirasynth capture..\n");
    std::printf("size of lpSoundBuffer %d\n", int(sizeof(lpSoundBuffer)));
    std::printf("duration %f\n", double(MUSIC_DURATION));
    std::printf("sampleRate %f\n", double(SAMPLE_RATE));
    std::printf("MAX_SAMPLES %d\n", MAX_SAMPLES);
    std::printf("SAMPLE_RATE %d\n", SAMPLE_RATE);
    std::printf("%d\n", int(MUSIC_DURATION * SAMPLE_RATE * 2));

    if (!startProgressThread()) return fail();

    renderSoundtrack(lpSoundBuffer);

    setPhaseDone(1);
    WaveFile musicWave;
    if (!fillMusicWave(musicWave, lpSoundBuffer)) return fail();
    std::printf("\n");

    if (!renderSpeechTrack()) return fail();

    if (!createSceneProgram()) return fail();
    // From here on an interrupt only sets a flag, so that the render workers,
    // the encoder and its temporary folder are always ended and cleaned up by
    // this program.
    beginKeyPolling();

    // On a software rasterizer, worker processes render the frames side by side.
    const CaptureRange range;
    RenderWorkers workers;
    EncoderPipe encoder;
    const int workerCount =
        renderWorkerCount(workerSetting, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (!startFramePipeline(workers, encoder, workerCount, range)) {
        endKeyPolling();
        return fail();
    }

    std::printf("mirasynth rendering to file! Please wait..\n");
    holdSuddenEnd();   // no half-written music file under a temporary name
    const bool musicSaved = saveWaveFile(musicWave, MUSIC_FILE_NAME);
    releaseSuddenEnd();
    if (!musicSaved) {
        abandonFramePipeline(workers, encoder);
        endKeyPolling();
        return fail();
    }
    std::printf("mirasynth rendering is done!\n");
    std::printf("ffmpeg rendering! Please wait..\n");

    setPhaseDone(0);
    releaseWaveData(musicWave);

    if (const int interrupt = interruptSignal()) {
        abandonFramePipeline(workers, encoder);
        endKeyPolling();
        std::fprintf(stderr, "mirasynth: interrupted before the frame capture; no video was written\n");
        return 128 + interrupt;
    }
    const CaptureResult capture = captureFrames(encoder, context, workers, range);
    const int status = finishCapture(capture, encoder, workers);
    if (status != 0) return status;

    setPhaseDone(1);
    std::printf("\ndone!\n");
    return 0;
}
