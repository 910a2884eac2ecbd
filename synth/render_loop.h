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
// right) and returns when every frame is written. Called once per process
// by the capture and by mirasynth-music: it starts from the state that the
// process start leaves (synth_bench puts that state back before each run).
void renderSoundtrack(float* lpSoundBuffer);

// Renders the first `ticks` ticks of the song from the static state into
// out (2 floats per frame). The streams are decoded once into a program per
// voice (voice_program.h), run a block of samples at a time; the bits are
// those of running every chain on every sample straight from the streams.
void renderTicks(float* out, int ticks);
