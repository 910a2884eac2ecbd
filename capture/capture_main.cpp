// mirasynth-capture: renders the soundtrack, the speech track and every frame
// of the picture into files in the current folder, in a fixed order of phases.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture_frames.h"
#include "capture_keys.h"
#include "encoder_pipe.h"
#include "graphics_context.h"
#include "music_wave.h"
#include "progress.h"
#include "render_loop.h"
#include "scene_program.h"
#include "speech_track.h"

static int fail()
{
    return 1;
}

// Ends the frame capture: closes the encoder's input and waits for it to
// finish the video, then tells how the capture went. Returns the exit status.
static int finishCapture(const CaptureResult& capture, EncoderPipe& encoder)
{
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

int main()
{
    // Progress dots and frame lines must appear as they happen, and each
    // message must reach the console in one piece.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A full disk or a file size limit must fail the write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);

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
    EncoderPipe encoder;
    if (!openEncoderPipe(encoder)) return fail();
    // From here on an interrupt only sets a flag, so that the encoder and its
    // temporary folder are always ended and cleaned up by this program.
    beginKeyPolling();

    std::printf("mirasynth rendering to file! Please wait..\n");
    if (!saveWaveFile(musicWave, MUSIC_FILE_NAME)) {
        abandonEncoderPipe(encoder);
        endKeyPolling();
        return fail();
    }
    std::printf("mirasynth rendering is done!\n");
    std::printf("ffmpeg rendering! Please wait..\n");

    setPhaseDone(0);
    releaseWaveData(musicWave);

    if (const int interrupt = interruptSignal()) {
        abandonEncoderPipe(encoder);
        endKeyPolling();
        std::fprintf(stderr, "mirasynth: interrupted before the frame capture; no video was written\n");
        return 128 + interrupt;
    }
    const CaptureResult capture = captureFrames(encoder, context);
    const int status = finishCapture(capture, encoder);
    if (status != 0) return status;

    setPhaseDone(1);
    std::printf("\ndone!\n");
    return 0;
}
