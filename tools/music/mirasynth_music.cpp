// mirasynth-music [PATH]: renders the soundtrack and writes the music file
// exactly as the capture does, to PATH or "mirasynth.wav".
#include <cstdio>
#include <vector>

#include "file_names.h"
#include "interrupts.h"
#include "music_wave.h"
#include "soundtrack_buffer.h"
#include "program_start.h"
#include "render_loop.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-music",
    "usage: mirasynth-music [PATH]\n"
    "Renders the presentation's soundtrack with its synthesizer and writes it to\n"
    "PATH (default: mirasynth.wav in the current folder), the same bytes the\n"
    "capture writes: 32-bit PCM stereo WAV, 44100 Hz, 121.5 s. Takes a few\n"
    "seconds.\n",
    {},
    "Files:\n"
    "  PATH (mirasynth.wav)  written as .NAME.XXXXXX in its folder and renamed\n"
    "               when complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    if (operands.size() > 1) return refuseArguments(USAGE, unknownArgument(operands[1]));
    const char* path = operands.empty() ? MUSIC_FILE_NAME : operands[0];

    renderSoundtrack(lpSoundBuffer);
    WaveFile musicWave;
    if (Problem problem = fillMusicWave(musicWave, lpSoundBuffer)) return reportProblem(problem);
    const Problem problem = saveWaveFile(musicWave, path);
    releaseWaveData(musicWave);
    if (problem) return reportProblem(problem);
    std::printf(".\n");
    return EXIT_DONE;
}
