#include "render_loop.h"

#include "interpreter.h"
#include "sequencer.h"
#include "silent_program.h"
#include "synth_state.h"
#include "unit_table.h"

namespace {

// A voice's decoded chain, its silent program, and where the voice stands.
struct VoiceProgram {
    Instruction units[WORKSPACES_PER_VOICE + 1];        // ended by an Instruction without run
    Instruction silent[2 * WORKSPACES_PER_VOICE + 1];   // see silent_program.h
    bool hasSilentProgram;
    bool runSilentProgram;
    int silentRuns;                                     // samples run without a note, up to 2
};

VoiceProgram programs[VOICE_COUNT];

void decodeChain(ChainRun& run, Voice& voice, VoiceProgram& program)
{
    program.silentRuns = 0;
    program.runSilentProgram = false;
    for (int place = 0;; ++place) {
        Instruction& ins = program.units[place];
        uint8_t opcode = *run.command++;
        if (opcode == OP_END) {
            ins = Instruction{};
            program.hasSilentProgram = buildSilentProgram(program.units, program.silent);
            return;
        }
        ins.opcode = opcode;
        ins.voice = &voice;
        ins.workspace = &voice.workspaces[place];
        UnitCall call{voice, voice.workspaces[place], run};
        UnitTable[opcode].prepare(call, ins);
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

// The program to run for a voice on this sample: the full one while it has
// a note and on its first silent sample, then its silent program.
inline Instruction* programFor(const Voice& voice, VoiceProgram& program)
{
    if (voice.note != 0) {
        program.silentRuns = 0;
        return program.units;
    }
    if (program.silentRuns == 0) {
        program.silentRuns = 1;
        return program.units;
    }
    if (program.silentRuns == 1) {
        program.silentRuns = 2;
        program.runSilentProgram = program.hasSilentProgram && workspaceSlotsFinite(voice);
    }
    return program.runSilentProgram ? program.silent : program.units;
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
                if (s == 0) playRow(song, voices, synthState.voiceSelect, i, t);
                for (int k = 0; k < VOICES_PER_INSTRUMENT; ++k) {
                    int v = i * VOICES_PER_INSTRUMENT + k;
                    Voice& voice = voices[v];
                    sp = runProgram(programFor(voice, programs[v]), sp);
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
