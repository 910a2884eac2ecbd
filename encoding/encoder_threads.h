// How many threads the encoder runs: x264 makes frames in parallel threads,
// each holding frames of its own, so its memory and its exact bytes follow
// the count (its pictures and its stream headers do not).
#pragma once

#include "picture_format.h"

// The most threads an encoder is given (ffmpeg's -threads): x264's own
// limit.
constexpr int MAX_ENCODER_THREADS = 128;

// The threads x264 chooses by itself for frames of `size` when it may run on
// `cores` cores: one and a half per core (rounded down), but no more than
// one for every two rows of 16-pixel blocks of the picture's height, and
// at least one. Naming this count gives the bytes x264's own choice gives.
int x264Threads(int cores, const FrameSize& size);
