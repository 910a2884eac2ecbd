// mirasynth-speech [PATH]: renders the speech script and writes the speech
// file exactly as the capture does, to PATH or "windows_gender_identification.wav".
#include <cstdio>
#include <vector>

#include "interrupts.h"
#include "phase_messages.h"
#include "program_start.h"
#include "speech_track.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-speech",
    "usage: mirasynth-speech [PATH]\n"
    "Speaks the presentation's script with espeak-ng and writes the speech track\n"
    "to PATH (default: windows_gender_identification.wav in the current folder),\n"
    "as the capture does: 16-bit PCM stereo WAV, 44100 Hz, about 108 s, the\n"
    "first words at 85 s.\n",
    {},
    "Environment:\n"
    "  ESPEAK_DATA_PATH  the folder of espeak-ng's voice data, if not its own\n"
    "Files:\n"
    "  PATH (windows_gender_identification.wav)  written as .NAME.XXXXXX in its\n"
    "               folder and renamed when complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
    nullptr,
    [] { return speechEngineVersion(); },
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    if (operands.size() > 1) return refuseArguments(USAGE, unknownArgument(operands[1]));
    const char* path = operands.empty() ? SPEECH_FILE_NAME : operands[0];

    SpeechTrack speech;
    if (Problem problem = prepareSpeechTrack(speech)) return reportProblem(problem);
    sayPhase(SPEECH_BEGINS);
    if (Problem problem = renderSpeechTrack(speech, path)) return reportProblem(problem);
    sayPhase(SPEECH_DONE);
    return EXIT_DONE;
}
