// mirasynth-speech [--out DIR]: renders the speech script and writes the
// speech file exactly as the capture does, as
// "windows_gender_identification.wav" (or to PATH).
#include <cstdio>
#include <string>
#include <vector>

#include "interrupts.h"
#include "phase_messages.h"
#include "program_start.h"
#include "speech_track.h"

namespace {

// OPTIONS stores this string's address, so beginProgram fills it while reading the arguments and
// choosePlace has to come after.
std::string outDir;
const ProgramOption OPTIONS[] = {
    outOption(&outDir, "  --out DIR    the folder windows_gender_identification.wav goes to\n"
                       "               (default: the current folder)\n"),
};

const ProgramUsage USAGE = {
    "mirasynth-speech",
    "usage: mirasynth-speech [--out DIR]\n"
    "       mirasynth-speech PATH\n"
    "Speaks the presentation's script with espeak-ng and writes the speech track\n"
    "as windows_gender_identification.wav in the current folder or DIR (or to\n"
    "PATH), as the capture does: 16-bit PCM stereo WAV, 44100 Hz, about 108 s, the\n"
    "first words at 85 s.\n",
    OPTIONS,
    "Environment:\n"
    "  ESPEAK_DATA_PATH  the folder of espeak-ng's voice data, if not its own\n"
    "Files:\n"
    "  DIR/windows_gender_identification.wav (or PATH)  written as .NAME.XXXXXX\n"
    "               in its folder and renamed when complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
    nullptr,
    [] { return speechEngineVersion(); },
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    // A negative status means carry on; 0 or more is the exit status to end with at once.
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::string path;
    // Settles the output path before any speech is made, from either the operand or outDir, so a
    // refused argument costs no rendering.
    if (const int status = choosePlace(USAGE, operands, outDir, SPEECH_FILE_NAME, "the file as PATH", path);
        status >= 0)
        return status;

    SpeechTrack speech;
    // Preparation comes before the phase message, so a failure here is reported without
    // SPEECH_BEGINS having been said.
    if (Problem problem = prepareSpeechTrack(speech)) return reportProblem(problem);
    sayPhase(SPEECH_BEGINS);
    // SPEECH_DONE is said only when this returns no problem, so that message also means the file
    // was written.
    if (Problem problem = renderSpeechTrack(speech, path.c_str())) return reportProblem(problem);
    sayPhase(SPEECH_DONE);
    return EXIT_DONE;
}
