#include "render_loop.h"

#include <algorithm>

#include "sequencer.h"
#include "silent_program.h"
#include "synth_state.h"
#include "unit_table.h"

BlockOutputs blockOutputs[VOICE_COUNT];

namespace {

constexpr int MAX_TRACKS = 16;
constexpr int MAX_NOISE_UNITS = 8;

// A voice's decoded chain, its silent program, and where the voice stands.
struct VoiceProgram {
    Instruction units[WORKSPACES_PER_VOICE + 1];        // ended by an Instruction without run
    Instruction silent[2 * WORKSPACES_PER_VOICE + 1];   // see silent_program.h
    bool hasSilentProgram;
    bool runSilentProgram;
    int silentRuns;                                     // samples run without a note, up to 2

    // Block runs (block.h).
    bool blockMode;                                     // no Store into an earlier unit
    float tracks[MAX_TRACKS][BLOCK_SIZE];               // the stored slots, per sample
    int noiseUnits;                                     // noise Oscillators of the chain
    double noise[MAX_NOISE_UNITS][BLOCK_SIZE];          // their draws for the block
};

VoiceProgram programs[VOICE_COUNT];
BlockValues blockStack[SIGNAL_STACK_SIZE + 1];
BlockValues pairStack[SIGNAL_STACK_SIZE + 1];

// Gives each Store into a later unit a track that the target reads sample by
// sample; a chain with a Store into an earlier unit (or itself), an adding
// Store, or two Stores into one slot runs sample by sample.
void planBlockRuns(VoiceProgram& program, int unitCount)
{
    program.blockMode = true;
    int tracks = 0;
    int trackedSlot[MAX_TRACKS];
    for (int place = 0; place < unitCount; ++place) {
        Instruction& ins = program.units[place];
        if (ins.opcode == OP_OSCILLATOR && (ins.oscillator.flags & OSC_NOISE) && !(ins.oscillator.flags & (OSC_SINE | OSC_TRIANGLE | OSC_PULSE))) {
            if (program.noiseUnits == MAX_NOISE_UNITS) {
                program.blockMode = false;
            } else {
                ins.oscillator.noiseBlock = program.noise[program.noiseUnits++];
            }
        }
        if (ins.opcode != OP_STORE) continue;
        int slot = int(ins.store.word & STORE_SLOT_MASK);
        int target = slot / WORKSPACE_SLOTS;
        bool repeated = std::find(trackedSlot, trackedSlot + tracks, slot) != trackedSlot + tracks;
        if (target <= place || (ins.store.word & STORE_ADD) || repeated || tracks == MAX_TRACKS ||
            (target < unitCount && program.units[target].trackCount == MAX_SLOT_TRACKS)) {
            program.blockMode = false;
            continue;
        }
        trackedSlot[tracks] = slot;
        ins.store.track = program.tracks[tracks++];
        if (target < unitCount) {
            Instruction& reader = program.units[target];
            reader.tracks[reader.trackCount++] = {slot % WORKSPACE_SLOTS, ins.store.track};
        }
    }
    if (!program.blockMode)
        for (int place = 0; place < unitCount; ++place) program.units[place].trackCount = 0;
}

void decodeChain(ChainRun& run, Voice& voice, VoiceProgram& program)
{
    program.silentRuns = 0;
    program.runSilentProgram = false;
    program.noiseUnits = 0;
    for (int place = 0;; ++place) {
        Instruction& ins = program.units[place];
        ins = Instruction{};
        uint8_t opcode = *run.command++;
        if (opcode == OP_END) {
            planBlockRuns(program, place);
            program.hasSilentProgram = buildSilentProgram(program.units, program.silent);
            return;
        }
        ins.opcode = opcode;
        ins.firstUnit = place == 0;
        ins.voice = &voice;
        ins.workspace = &voice.workspaces[place];
        UnitCall call{voice, voice.workspaces[place], run};
        UnitTable[opcode].prepare(call, ins);
    }
}

// Decodes every chain for every voice in the order the render runs them, so
// that each DelayUnit takes the same records from the pool as it would on
// every sample. Returns the number of delay lines handed out per sample.
int decodeSong(const Song& song)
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
    programs[GLOBAL_VOICE].units[0].firstUnit = false;    // the GlobalVoice never falls silent
    return synthState.pool.cursor;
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

// Sample by sample: every voice's chain, then the global chain, per sample.
void renderSamples(float* out, int ticks)
{
    const Song& song = mirasynthSong;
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

// Block by block (block.h) when every chain allows it: the song's chains do.
bool blocksUsable()
{
    if (!programs[GLOBAL_VOICE].blockMode) return false;
    if (synthState.stack.depth != 0) return false;
    for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
        VoiceProgram& p = programs[v];
        // A block run learns from the chain's first Envelope when the voice falls silent.
        if (p.units[0].opcode != OP_ENVELOPE) p.blockMode = false;
        if (p.noiseUnits > 0 && !p.blockMode) return false;    // its draws must be made ahead
        for (const Instruction* ins = p.units; ins->run; ++ins)
            if (ins->opcode == OP_ACCUMULATE) return false;     // reads voices mid-sample
    }
    return true;
}

enum class Plan { SAMPLES, FULL, SILENT, SKIP };

// How a voice runs this block; like programFor, once per block.
Plan planFor(const Voice& voice, VoiceProgram& program)
{
    if (!program.blockMode) {
        // Sample by sample while it sounds and on its first silent sample;
        // its silent program has no Store and can run a block at a time.
        if (voice.note != 0 || program.silentRuns == 0) return Plan::SAMPLES;
        if (program.silentRuns == 1) {
            program.silentRuns = 2;
            program.runSilentProgram = program.hasSilentProgram && workspaceSlotsFinite(voice);
        }
        if (!program.runSilentProgram) return Plan::SAMPLES;
        return program.silent[0].run ? Plan::SILENT : Plan::SKIP;
    }
    if (voice.note != 0) {
        program.silentRuns = 0;
        return Plan::FULL;
    }
    if (program.silentRuns == 0) return Plan::FULL;   // its first silent sample runs everything
    if (program.silentRuns == 1) {
        program.silentRuns = 2;
        program.runSilentProgram = program.hasSilentProgram && workspaceSlotsFinite(voice);
    }
    if (!program.runSilentProgram) return Plan::FULL;
    return program.silent[0].run ? Plan::SILENT : Plan::SKIP;
}


// One block of one voice, or of an instrument's two voices side by side.
struct BlockRender {
    int length;
    Plan plan[VOICE_COUNT];
    int active[VOICE_COUNT];                   // of voices whose Envelope ran ahead
    double envelope[VOICE_COUNT][BLOCK_SIZE];  // its values
    double* sp;                                // the per-sample stack

    // A block run of voice v at the start of its program for this block.
    Instruction* begin(int v, BlockRun& r, BlockValues* stack)
    {
        Voice& voice = synthState.voices[v];
        VoiceProgram& program = programs[v];
        r = {length, voice.note != 0 ? length : 0, voice.note, voice.releaseCount, stack, 0, &blockOutputs[v]};
        if (plan[v] == Plan::SILENT) {
            r.active = 0;
            return program.silent;
        }
        if (program.noiseUnits > 0) {
            std::copy(envelope[v], envelope[v] + length, r.push());   // its Envelope already ran
            r.active = active[v];
            return program.units + 1;
        }
        return program.units;
    }

    void end(int v, const BlockRun& r)
    {
        if (plan[v] != Plan::FULL) return;
        Voice& voice = synthState.voices[v];
        if (firstEnvelopeDone(voice)) voice.note = 0;
        if (r.active < length && programs[v].silentRuns == 0) programs[v].silentRuns = 1;
    }

    void runSamples(int v)
    {
        Voice& voice = synthState.voices[v];
        BlockOutputs& o = blockOutputs[v];
        for (int n = 0; n < length; ++n) {
            sp = runProgram(programFor(voice, programs[v]), sp);
            if (firstEnvelopeDone(voice)) voice.note = 0;
            o.value[n][0] = voice.auxOut[0];
            o.value[n][1] = voice.auxOut[1];
            o.value[n][2] = voice.mainOut[0];
            o.value[n][3] = voice.mainOut[1];
        }
        o.written = true;
    }

    void runVoice(int v)
    {
        if (plan[v] == Plan::SKIP) return;
        if (plan[v] == Plan::SAMPLES) {
            runSamples(v);
            return;
        }
        BlockRun r;
        for (Instruction* ins = begin(v, r, blockStack); ins->run; ++ins) ins->block(*ins, r);
        end(v, r);
    }

    // Both voices run the same program: unit by unit, side by side where
    // the unit can (a voice's own units still run in their order).
    void runPair(int a, int b)
    {
        BlockRun ra, rb;
        Instruction* ia = begin(a, ra, blockStack);
        Instruction* ib = begin(b, rb, pairStack);
        for (; ia->run; ++ia, ++ib) {
            if (ia->pairBlock) {
                ia->pairBlock(*ia, ra, *ib, rb);
            } else {
                ia->block(*ia, ra);
                ib->block(*ib, rb);
            }
        }
        end(a, ra);
        end(b, rb);
    }
};

void renderBlocks(float* out, int ticks)
{
    const Song& song = mirasynthSong;
    Voice* voices = synthState.voices;
    Voice& global = voices[GLOBAL_VOICE];
    static BlockRender block;
    block.sp = synthState.stack.value;
    for (int t = 0; t < ticks; ++t) {
        // Row events touch only their own instrument's voices: all of them
        // can come before the tick's first sample of any voice.
        for (int i = 0; i < INSTRUMENT_COUNT; ++i) playRow(song, voices, synthState.voiceSelect, i, t);
        for (int start = 0; start < SAMPLES_PER_TICK; start += BLOCK_SIZE) {
            const int length = std::min(BLOCK_SIZE, SAMPLES_PER_TICK - start);
            block.length = length;

            // Voices that draw noise: their first Envelope tells in which
            // samples they sound, and so which draws are theirs.
            for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
                if (programs[v].noiseUnits == 0) continue;
                block.plan[v] = planFor(voices[v], programs[v]);
                block.active[v] = 0;
                if (block.plan[v] != Plan::FULL) continue;
                BlockRun r = {length, voices[v].note != 0 ? length : 0, voices[v].note, voices[v].releaseCount,
                              blockStack, 0, &blockOutputs[v]};
                Instruction& first = programs[v].units[0];
                first.block(first, r);
                std::copy(r.stack[0], r.stack[0] + length, block.envelope[v]);
                block.active[v] = r.active;
            }
            // The draws in the order the sample-by-sample render makes them.
            int drawing[VOICE_COUNT], drawers = 0;
            for (int v = 0; v < INSTRUMENT_VOICES; ++v)
                if (programs[v].noiseUnits > 0 && block.active[v] > 0) drawing[drawers++] = v;
            if (programs[GLOBAL_VOICE].noiseUnits > 0) {
                block.active[GLOBAL_VOICE] = length;
                drawing[drawers++] = GLOBAL_VOICE;
            }
            for (int n = 0; n < length && drawers > 0; ++n)
                for (int d = 0; d < drawers; ++d) {
                    VoiceProgram& p = programs[drawing[d]];
                    if (n < block.active[drawing[d]])
                        for (int k = 0; k < p.noiseUnits; ++k) p.noise[k][n] = noiseDraw(noiseSeed);
                }

            for (int i = 0; i < INSTRUMENT_COUNT; ++i) {
                const int a = i * VOICES_PER_INSTRUMENT, b = a + 1;
                for (int v : {a, b}) {
                    if (programs[v].noiseUnits == 0) block.plan[v] = planFor(voices[v], programs[v]);
                    blockOutputs[v].written = false;
                }
                Plan plan = block.plan[a];
                if (plan == block.plan[b] && (plan == Plan::FULL || plan == Plan::SILENT)) {
                    block.runPair(a, b);
                } else {
                    block.runVoice(a);
                    block.runVoice(b);
                }
            }

            global.note = GLOBAL_VOICE_NOTE;
            BlockRun r = {length, length, GLOBAL_VOICE_NOTE, global.releaseCount, blockStack, 0,
                          &blockOutputs[GLOBAL_VOICE]};
            for (Instruction* ins = programs[GLOBAL_VOICE].units; ins->run; ++ins) ins->block(*ins, r);
            const BlockOutputs& o = blockOutputs[GLOBAL_VOICE];
            for (int n = 0; n < length; ++n) {
                *out++ = clampSample(o.value[n][2]);
                *out++ = clampSample(o.value[n][3]);
            }
        }
    }
    synthState.stack.depth = int(block.sp - synthState.stack.value);
}

}  // namespace

void renderCompiled(float* out, int ticks, CompiledRun how)
{
    // The last unit's DC blocker uses the record after the last line.
    int records = decodeSong(mirasynthSong) + 1;
    loadDelayLineHot(synthState.pool, records);
    if (how == CompiledRun::BLOCKS && blocksUsable())
        renderBlocks(out, ticks);
    else
        renderSamples(out, ticks);
    storeDelayLineHot(synthState.pool, records);
}

void renderSoundtrack(float* lpSoundBuffer)
{
    renderCompiled(lpSoundBuffer, TICK_COUNT);
}
