// The speech track: the script spoken by the speech engine into the speech
// file.
#pragma once

#include <vector>

#include "problem.h"
#include "speech_markup.h"
#include "speech_script.h"

struct SpeechTrack {
    std::vector<SpeechItem> items;   // the script's runs of speech and silences
    int sampleRate = 0;              // the engine's
    int defaultPitch = 0;
    int defaultRate = 0;
    bool engineStarted = false;
};

// Reads speechScript and starts espeak-ng with its default English voice,
// which reads its voice data from the folder named by the environment
// variable ESPEAK_DATA_PATH, or from its built-in location. The Problem says
// what is wrong with the script or what the engine lacks.
Problem prepareSpeechTrack(SpeechTrack& track);

// For --version --verbose: "speech engine: espeak-ng <version> (voice data
// in <folder>)" as a line.
std::string speechEngineVersion();

// Speaks the script into a 44100 Hz, 16-bit, two-channel PCM file at `path`
// (replacing any file there; an existing one stays as it was on a failure),
// then ends the engine. The Problem says what could not be spoken or
// written.
Problem renderSpeechTrack(SpeechTrack& track, const char* path = SPEECH_FILE_NAME);
