#include "render_loop.h"

#include "interpreter.h"
#include "sequencer.h"
#include "synth_state.h"
#include "unit_table.h"

namespace {

// A voice's decoded chain and what the render loop knows about running it.
struct VoiceProgram {
    Instruction units[WORKSPACES_PER_VOICE + 1];   // ended by an Instruction without run
    // The chain has only units that push 0, pass their input, rearrange the
    // stack, store or output when the voice is silent: no DelayUnit, Load or
    // Accumulate. Once such a chain has run silent and written zero outputs,
    // running it again changes no bit of the soundtrack (a zero output pair
    // adds nothing to the Accumulate sums), so it is not run again until the
    // next note.
    bool quietWhenSilent;
    int silentRuns;
};

VoiceProgram programs[VOICE_COUNT];

void decodeChain(ChainRun& run, Voice& voice, VoiceProgram& program)
{
    program.quietWhenSilent = true;
    program.silentRuns = 0;
    for (int place = 0;; ++place) {
        Instruction& ins = program.units[place];
        uint8_t opcode = *run.command++;
        if (opcode == OP_END) {
            ins.run = nullptr;
            return;
        }
        ins.voice = &voice;
        ins.workspace = &voice.workspaces[place];
        UnitCall call{voice, voice.workspaces[place], run};
        UnitTable[opcode].prepare(call, ins);
        if (opcode == OP_DELAY || opcode == OP_LOAD || opcode == OP_ACCUMULATE) program.quietWhenSilent = false;
    }
}

// Decodes every chain for every voice in the order the render runs them, so
// that each DelayUnit takes the same records from the pool as it would on
// every sample.
void decodeSong(const Song& song)
{
    ChainRun run = songChainRun(song);
    synthState.pool.cursor = 0;
    for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
        const uint8_t* command = run.command;
        const uint8_t* param = run.params.position;
        for (int k = 0; k < VOICES_PER_INSTRUMENT; ++k) {
            run.command = command;
            run.params.position = param;
            int v = i * VOICES_PER_INSTRUMENT + k;
            decodeChain(run, synthState.voices[v], programs[v]);
        }
    }
    decodeChain(run, synthState.voices[GLOBAL_VOICE], programs[GLOBAL_VOICE]);
}

inline double* runProgram(Instruction* ins, double* sp)
{
    for (; ins->run; ++ins) sp = ins->run(*ins, sp);
    return sp;
}

inline bool outputsZero(const Voice& v)
{
    return v.auxOut[0] == 0.0f && v.auxOut[1] == 0.0f && v.mainOut[0] == 0.0f && v.mainOut[1] == 0.0f;
}

}  // namespace

void renderCompiled(float* out, int ticks)
{
    const Song& song = mirasynthSong;
    decodeSong(song);
    Voice* voices = synthState.voices;
    Voice& global = voices[GLOBAL_VOICE];
    SignalStack& stack = synthState.stack;
    double* sp = stack.value + stack.depth;
    for (int t = 0; t < ticks; ++t) {
        for (int s = 0; s < SAMPLES_PER_TICK; ++s) {
            for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
                if (s == 0) playRow(song, synthState, i, t);
                for (int k = 0; k < VOICES_PER_INSTRUMENT; ++k) {
                    int v = i * VOICES_PER_INSTRUMENT + k;
                    Voice& voice = voices[v];
                    VoiceProgram& program = programs[v];
                    if (voice.note != 0) {
                        program.silentRuns = 0;
                    } else if (program.quietWhenSilent && program.silentRuns > 0 && outputsZero(voice)) {
                        continue;
                    } else {
                        program.silentRuns = 1;
                    }
                    sp = runProgram(program.units, sp);
                    if (firstEnvelopeDone(voice)) voice.note = 0;
                }
            }
            global.note = GLOBAL_VOICE_NOTE;
            sp = runProgram(programs[GLOBAL_VOICE].units, sp);
            *out++ = clampSample(global.mainOut[0]);
            *out++ = clampSample(global.mainOut[1]);
        }
    }
    stack.depth = int(sp - stack.value);
}

void renderSoundtrack(float* lpSoundBuffer)
{
    renderCompiled(lpSoundBuffer, TICK_COUNT);
}
