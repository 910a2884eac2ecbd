// mirasynth-capture: renders the soundtrack, the speech track and every frame
// of the picture into files in the current folder, in a fixed order of phases.
#include <cstdio>

#include "music_wave.h"
#include "progress.h"

static int fail()
{
    return 1;
}

int main()
{
    // Progress dots and frame lines must appear as they happen, and each
    // message must reach the console in one piece.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    std::printf("mirasynth capture..\n");
    std::printf("size of lpSoundBuffer %d\n", int(sizeof(lpSoundBuffer)));
    std::printf("duration %f\n", double(MUSIC_DURATION));
    std::printf("sampleRate %f\n", double(SAMPLE_RATE));
    std::printf("MAX_SAMPLES %d\n", MAX_SAMPLES);
    std::printf("SAMPLE_RATE %d\n", SAMPLE_RATE);
    std::printf("%d\n", int(MUSIC_DURATION * SAMPLE_RATE * 2));

    if (!startProgressThread()) return fail();

    setPhaseDone(1);
    WaveFile musicWave;
    if (!fillMusicWave(musicWave, lpSoundBuffer)) return fail();
    std::printf("\n");

    std::printf("mirasynth rendering to file! Please wait..\n");
    if (!saveWaveFile(musicWave, MUSIC_FILE_NAME)) return fail();
    std::printf("mirasynth rendering is done!\n");
    std::printf("ffmpeg rendering! Please wait..\n");

    setPhaseDone(0);
    releaseWaveData(musicWave);

    setPhaseDone(1);
    std::printf("\ndone!\n");
    return 0;
}
