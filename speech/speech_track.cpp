#include "speech_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <espeak-ng/espeak_ng.h>
#include <soxr.h>

#include "speech_levels.h"
#include "speech_markup.h"
#include "wave_file.h"

namespace {

std::string statusText(espeak_ng_STATUS status)
{
    char text[512];
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

// The engine hands its samples to this callback while espeak_ng_Synthesize
// runs, on the calling thread (synchronous mode); they go to `engineOutput`.
std::vector<short>* engineOutput = nullptr;

int collectSamples(short* samples, int count, espeak_EVENT*)
{
    if (samples && count > 0 && engineOutput) engineOutput->insert(engineOutput->end(), samples, samples + count);
    return 0;
}

// Starts espeak-ng in synchronous mode with its default English voice.
Problem startSpeechEngine(SpeechTrack& engine)
{
    // A null path: ESPEAK_DATA_PATH if set, else the engine's built-in folder.
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        const char* dataPath = nullptr;
        espeak_Info(&dataPath);
        return Problem{std::string("cannot start the speech engine: no usable voice data in ") +
                       (dataPath ? dataPath : "its data folder") + ": " + statusText(status)};
    }
    // Synchronous: espeak_ng_Synthesize returns when the text is spoken, its
    // samples having gone to the callback. (The engine also probes the sound
    // server here, though nothing is played.)
    status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) {
        espeak_ng_Terminate();
        return Problem{"cannot start the speech engine: " + statusText(status)};
    }
    espeak_SetSynthCallback(collectSamples);
    status = espeak_ng_SetVoiceByName(ESPEAKNG_DEFAULT_VOICE);
    if (status != ENS_OK) {
        espeak_ng_Terminate();
        return Problem{std::string("cannot start the speech engine: no voice \"") + ESPEAKNG_DEFAULT_VOICE +
                       "\": " + statusText(status)};
    }
    engine.sampleRate = espeak_ng_GetSampleRate();
    engine.defaultPitch = espeak_GetParameter(espeakPITCH, 0);
    engine.defaultRate = espeak_GetParameter(espeakRATE, 0);
    engine.engineStarted = true;
    return {};
}

// Speaks one run at the engine's own sample rate. `pauseAfter` keeps the
// engine's pause at the end of the text, for a run that another run follows
// directly (as it would within one text).
Problem speakRun(const SpeechTrack& engine, const SpeechItem& run, bool pauseAfter, std::vector<short>& samples)
{
    espeak_ng_STATUS status = espeak_ng_SetParameter(espeakPITCH, enginePitch(engine.defaultPitch, run.pitch), 0);
    if (status == ENS_OK)
        status = espeak_ng_SetParameter(espeakRATE, engineRate(engine.defaultRate, run.rate), 0);
    if (status == ENS_OK) {
        engineOutput = &samples;
        const unsigned flags = espeakCHARS_UTF8 | (pauseAfter ? espeakENDPAUSE : 0);
        status = espeak_ng_Synthesize(run.text.c_str(), run.text.size() + 1, 0, POS_CHARACTER, 0, flags,
                                      nullptr, nullptr);
        engineOutput = nullptr;
    }
    if (status != ENS_OK)
        return Problem{"the speech engine cannot speak \"" + run.text + "\": " + statusText(status)};
    return {};
}

// Resamples the engine's 16-bit output to 44100 Hz floats in [-1, 1].
Problem resampleRun(const std::vector<short>& in, int inRate, std::vector<float>& out)
{
    out.resize(size_t(std::ceil(double(in.size()) * SPEECH_TRACK_RATE / inRate)) + 1);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    soxr_error_t error = soxr_oneshot(inRate, SPEECH_TRACK_RATE, 1, in.data(), in.size(), nullptr, out.data(),
                                      out.size(), &done, &io, &quality, nullptr);
    if (error) return Problem{std::string("cannot resample the speech: ") + error};
    out.resize(done);
    // The resampling filter may overshoot full scale a little; the wave
    // writer does not clamp.
    for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);
    return {};
}

Problem renderSpeechFile(const SpeechTrack& engine, const std::vector<SpeechItem>& items, const char* path)
{
    // Every run is spoken and resampled first: then the track's length is
    // known and its buffer is allocated once, at that length.
    std::vector<std::vector<float>> spoken(items.size());
    int64_t frames = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == SpeechItemKind::Silence) {
            frames += silenceFrames(items[i].silenceMs);
            continue;
        }
        const bool nextIsSpeech = i + 1 < items.size() && items[i + 1].kind == SpeechItemKind::Speech;
        std::vector<short> samples;
        if (Problem problem = speakRun(engine, items[i], nextIsSpeech, samples)) return problem;
        if (Problem problem = resampleRun(samples, engine.sampleRate, spoken[i])) return problem;
        frames += int64_t(spoken[i].size());
    }

    WaveFile wave = createWaveFile(SPEECH_TRACK_RATE, 2, 16);
    if (reserveWaveFrames(wave, frames)) return Problem{"not enough memory for the speech track"};
    const float silence[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == SpeechItemKind::Silence) {
            for (int64_t n = silenceFrames(items[i].silenceMs); n > 0; --n) appendWaveFrame(wave, silence);
            continue;
        }
        for (float s : spoken[i]) {
            const float frame[2] = {s, s};   // the same speech on both channels
            appendWaveFrame(wave, frame);
        }
    }
    Problem problem = saveWaveFile(wave, path);
    releaseWaveData(wave);
    return problem;
}

}  // namespace

Problem prepareSpeechTrack(SpeechTrack& track)
{
    track = SpeechTrack{};
    SpeechMarkup markup = readSpeechMarkup(speechScript);
    if (!markup.error.empty()) return Problem{"cannot read the speech script: " + markup.error};
    track.items = std::move(markup.items);
    return startSpeechEngine(track);
}

Problem renderSpeechTrack(SpeechTrack& track, const char* path)
{
    Problem problem = renderSpeechFile(track, track.items, path);
    if (track.engineStarted) espeak_ng_Terminate();
    track.engineStarted = false;
    return problem;
}

std::string speechEngineVersion()
{
    espeak_ng_InitializePath(nullptr);   // ESPEAK_DATA_PATH if set, else the built-in folder
    const char* dataPath = nullptr;
    const char* version = espeak_Info(&dataPath);
    return std::string("speech engine: espeak-ng ") + (version ? version : "(version unknown)") + " (voice data in " +
           (dataPath && *dataPath ? dataPath : "its built-in folder") + ")\n";
}
