// The render loop: the whole song into lpSoundBuffer, one frame per sample.
#pragma once

// A written sample: 1 for 1 or more and for a value that is not a number,
// -1 for -1 or less.
inline float clampSample(float x)
{
    if (!(x < 1.0f)) return 1.0f;
    if (x <= -1.0f) return -1.0f;
    return x;
}

// Renders the song into lpSoundBuffer (2 * MAX_SAMPLES floats, left then
// right) and returns when every frame is written. Called once per process:
// it starts from the state that the process start leaves.
void renderSoundtrack(float* lpSoundBuffer);

enum class CompiledRun {
    BLOCKS,          // a block of samples at a time where the song allows it
    SAMPLES,         // every voice sample by sample, as for songs that do not
};

// Renders the first `ticks` ticks of the song from the static state into
// out. The streams are decoded once into a program per voice, which gives
// the same bits as interpreting them (renderInterpreted) on every sample.
void renderCompiled(float* out, int ticks, CompiledRun how = CompiledRun::BLOCKS);
