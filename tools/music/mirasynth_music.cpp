// mirasynth-music [PATH]: renders the soundtrack and writes the music file
// exactly as the capture does, to PATH or "mirasynth.wav".
#include <csignal>
#include <cstdio>

#include "music_wave.h"
#include "render_loop.h"

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: mirasynth-music [PATH]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : MUSIC_FILE_NAME;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A full disk or a file size limit must fail the write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);

    renderSoundtrack(lpSoundBuffer);
    WaveFile musicWave;
    if (!fillMusicWave(musicWave, lpSoundBuffer)) return 1;
    bool saved = saveWaveFile(musicWave, path);
    releaseWaveData(musicWave);
    if (!saved) return 1;
    std::printf("\n");
    return 0;
}
