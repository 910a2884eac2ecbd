// The speech phase: the script rendered by the speech engine into the speech
// file, between the phase's two console messages.
#pragma once

#include "speech_script.h"

// Prints "SAPI rendering! Please wait..\n", sets phaseDone to 0, renders
// speechScript with espeak-ng's default English voice into a 44100 Hz, 16-bit,
// two-channel PCM file at `path` (replacing any file there), sets phaseDone to
// 1 and prints "SAPI rendering is done!\n".
// The engine reads its voice data from the folder named by the environment
// variable ESPEAK_DATA_PATH, or from its built-in location.
// On a failure (no voice data, the engine cannot start or speak, the file
// cannot be written) prints one line on standard error, leaves no file behind
// (an existing one stays as it was) and returns false.
bool renderSpeechTrack(const char* path = SPEECH_FILE_NAME);
