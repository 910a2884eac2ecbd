// mirasynth-speech [PATH]: renders the speech script and writes the speech
// file exactly as the capture does, to PATH or "windows_gender_identification.wav".
#include <cstdio>

#include "interrupts.h"
#include "phase_messages.h"
#include "program_args.h"
#include "speech_track.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-speech",
    "usage: mirasynth-speech [PATH]\n"
    "Speaks the presentation's script with espeak-ng and writes the speech track\n"
    "to PATH (default: windows_gender_identification.wav in the current folder),\n"
    "as the capture does: 16-bit PCM stereo WAV, 44100 Hz, about 108 s, the\n"
    "first words at 85 s.\n"
    "Options:\n"
    "  -h, --help   show this and exit\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
};

}  // namespace

int main(int argc, char** argv)
{
    startProgram();
    const char* path = SPEECH_FILE_NAME;
    if (const int status = readArguments(USAGE, argc, argv, &path); status >= 0) return status;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    SpeechTrack speech;
    if (Problem problem = prepareSpeechTrack(speech)) return reportProblem(problem);
    sayPhase(SPEECH_BEGINS);
    if (Problem problem = renderSpeechTrack(speech, path)) return reportProblem(problem);
    sayPhase(SPEECH_DONE);
    return EXIT_DONE;
}
