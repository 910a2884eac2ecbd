// mirasynth-music [--out DIR]: renders the soundtrack and writes the music
// file exactly as the capture does, as "mirasynth.wav" (or to PATH).
#include <cstdio>
#include <string>
#include <vector>

#include "file_names.h"
#include "interrupts.h"
#include "music_wave.h"
#include "soundtrack_buffer.h"
#include "program_start.h"
#include "render_loop.h"

namespace {

// Filled through OPTIONS while beginProgram runs; choosePlace then weighs it against the operand.
std::string outDir;
const ProgramOption OPTIONS[] = {
    outOption(&outDir, "  --out DIR    the folder mirasynth.wav goes to (default: the current\n"
                       "               folder)\n"),
};

// The list stops after the text on files and exit status, so the members behind it keep their
// defaults; this program gives no version lines.
const ProgramUsage USAGE = {
    "mirasynth-music",
    "usage: mirasynth-music [--out DIR]\n"
    "       mirasynth-music PATH\n"
    "Renders the presentation's soundtrack with its synthesizer and writes it as\n"
    "mirasynth.wav in the current folder or DIR (or to PATH), the same bytes the\n"
    "capture writes: 32-bit PCM stereo WAV, 44100 Hz, 121.5 s. Takes a few\n"
    "seconds.\n",
    OPTIONS,
    "Files:\n"
    "  DIR/mirasynth.wav (or PATH)  written as .NAME.XXXXXX in its folder and\n"
    "               renamed when complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::string path;
    // Passing MUSIC_FILE_NAME makes the result a file and not a folder: --out DIR leads to
    // DIR/mirasynth.wav, while a lone operand is the file's own path.
    if (const int status = choosePlace(USAGE, operands, outDir, MUSIC_FILE_NAME, "the file as PATH", path); status >= 0)
        return status;

    // Fills the shared buffer that fillMusicWave reads next, so the two calls cannot change
    // places.
    renderSoundtrack(lpSoundBuffer);
    WaveFile musicWave;
    if (Problem problem = fillMusicWave(musicWave, lpSoundBuffer)) return reportProblem(problem);
    // The result is kept until the samples are released, so that they are given back whether or
    // not the file could be saved.
    const Problem problem = saveWaveFile(musicWave, path.c_str());
    releaseWaveData(musicWave);
    if (problem) return reportProblem(problem);
    std::printf(".\n");
    return EXIT_DONE;
}
