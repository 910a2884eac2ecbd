// The buffer the whole soundtrack is rendered into.
#pragma once

#include "timing.h"

// MAX_SAMPLES interleaved stereo frames, left first; static for the whole process.
extern float lpSoundBuffer[MAX_SAMPLES * 2];
