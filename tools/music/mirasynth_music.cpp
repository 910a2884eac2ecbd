// mirasynth-music [PATH]: renders the soundtrack and writes the music file
// exactly as the capture does, to PATH or "mirasynth.wav".
#include <cstdio>

#include "file_names.h"
#include "interrupts.h"
#include "music_wave.h"
#include "soundtrack_buffer.h"
#include "program_args.h"
#include "render_loop.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-music",
    "usage: mirasynth-music [PATH]\n"
    "Renders the presentation's soundtrack with its synthesizer and writes it to\n"
    "PATH (default: mirasynth.wav in the current folder), the same bytes the\n"
    "capture writes: 32-bit PCM stereo WAV, 44100 Hz, 121.5 s. Takes a few\n"
    "seconds.\n"
    "Options:\n"
    "  -h, --help   show this and exit\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
};

}  // namespace

int main(int argc, char** argv)
{
    startProgram();
    const char* path = MUSIC_FILE_NAME;
    if (const int status = readArguments(USAGE, argc, argv, &path); status >= 0) return status;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    renderSoundtrack(lpSoundBuffer);
    WaveFile musicWave;
    if (Problem problem = fillMusicWave(musicWave, lpSoundBuffer)) return reportProblem(problem);
    const Problem problem = saveWaveFile(musicWave, path);
    releaseWaveData(musicWave);
    if (problem) return reportProblem(problem);
    std::printf("\n");
    return EXIT_DONE;
}
