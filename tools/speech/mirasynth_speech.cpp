// mirasynth-speech [PATH]: renders the speech script and writes the speech
// file exactly as the capture does, to PATH or "windows_gender_identification.wav".
#include <csignal>
#include <cstdio>

#include "speech_track.h"

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: mirasynth-speech [PATH]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : SPEECH_FILE_NAME;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A full disk or a file size limit must fail the write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return renderSpeechTrack(path) ? 0 : 1;
}
