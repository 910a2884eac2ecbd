/*
 * Walks the command and parameter streams side by side, each unit consuming its own bytes through
 * the shared ChainRun. Every sample runs the instrument chains in stream order, then the global
 * chain to mix them. A unit reading too few or too many bytes would shift every later one in that
 * sample.
 */
#include "interpreter.h"

#include "render_loop.h"
#include "sequencer.h"
#include "synth_state.h"

void runChain(ChainRun& run, Voice& voice)
{
    for (int place = 0;; ++place) {
        uint8_t opcode = *run.command++;
        if (opcode == OP_END) return;
        UnitCall call{voice, voice.workspaces[place], run};
        InterpretTable[opcode](call);
    }
}

void renderInstrument(ChainRun& run, Voice* voices, int instrument)
{
    const uint8_t* command = run.command;
    const uint8_t* param = run.params.position;
    for (int k = 0; k < VOICES_PER_INSTRUMENT; ++k) {
        run.command = command;
        run.params.position = param;
        Voice& voice = voices[instrument * VOICES_PER_INSTRUMENT + k];
        runChain(run, voice);
        // The check follows the whole chain, so the sample that ends the envelope still sounds and
        // silence begins with the next.
        if (firstEnvelopeDone(voice)) voice.note = 0;
    }
}

void renderInterpreted(float* out, int ticks)
{
    const Song& song = mirasynthSong;
    ChainRun run = songChainRun(song);
    Voice* voices = synthState.voices;
    Voice& global = voices[GLOBAL_VOICE];
    for (int t = 0; t < ticks; ++t) {
        for (int s = 0; s < SAMPLES_PER_TICK; ++s) {
            run.command = song.commandStream;
            run.params.position = song.paramStream;
            // Rewinding the pool gives each delay unit the same records on every sample.
            synthState.pool.cursor = 0;
            for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
                if (s == 0) playRow(song, voices, synthState.voiceSelect, i, t);
                renderInstrument(run, voices, i);
            }
            global.note = GLOBAL_VOICE_NOTE;
            runChain(run, global);
            *out++ = clampSample(global.mainOut[0]);
            *out++ = clampSample(global.mainOut[1]);
        }
    }
}
