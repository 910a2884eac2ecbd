// The render: every tick's row events, then the tick's samples a block at a
// time, instrument by instrument, then the global chain, whose output pair
// is the soundtrack. How each voice runs is settled by voice_program.h.
#include "render_loop.h"

#include <algorithm>

#include "sequencer.h"
#include "synth_state.h"
#include "voice_program.h"

BlockOutputs blockOutputs[VOICE_COUNT];

namespace {

BlockValues blockStack[SIGNAL_STACK_SIZE + 1];
BlockValues pairStack[SIGNAL_STACK_SIZE + 1];

// One block of samples of every voice.
struct BlockRender {
    int length;
    Plan plan[VOICE_COUNT];
    int active[VOICE_COUNT];                   // of voices whose Envelope ran ahead
    double envelope[VOICE_COUNT][BLOCK_SIZE];  // its values
    double* sp;                                // the SignalStack of the per-sample runs

    BlockRun startRun(int v, BlockValues* stack)
    {
        const Voice& voice = synthState.voices[v];
        return {length, voice.note != 0 ? length : 0, voice.note, voice.releaseCount, stack, 0, &blockOutputs[v]};
    }

    // Voices that draw noise: their first Envelope runs ahead and tells in
    // which samples they sound, and so which draws are theirs; the draws are
    // then made in the order a sample-by-sample render makes them.
    void drawNoise()
    {
        int drawing[VOICE_COUNT], drawers = 0;
        for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
            VoiceProgram& program = programs[v];
            if (program.noiseUnits == 0) continue;
            plan[v] = silencePlan(synthState.voices[v], program);
            active[v] = 0;
            if (plan[v] != Plan::FULL) continue;
            BlockRun r = startRun(v, blockStack);
            Instruction& first = program.units[0];
            first.block(first, r);
            std::copy(r.stack[0], r.stack[0] + length, envelope[v]);
            active[v] = r.active;
            if (active[v] > 0) drawing[drawers++] = v;
        }
        if (programs[GLOBAL_VOICE].noiseUnits > 0) {
            active[GLOBAL_VOICE] = length;
            drawing[drawers++] = GLOBAL_VOICE;
        }
        for (int n = 0; n < length && drawers > 0; ++n)
            for (int d = 0; d < drawers; ++d) {
                VoiceProgram& program = programs[drawing[d]];
                if (n < active[drawing[d]])
                    for (int k = 0; k < program.noiseUnits; ++k) program.noise[k][n] = noiseDraw(noiseSeed);
            }
    }

    // A block run of voice v at the start of its program for this block.
    Instruction* begin(int v, BlockRun& r, BlockValues* stack)
    {
        VoiceProgram& program = programs[v];
        r = startRun(v, stack);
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
        if (r.active < length) ranSilent(programs[v]);
    }

    // The full program sample by sample; the outputs kept per sample as a
    // block run keeps them.
    void runSamples(int v)
    {
        Voice& voice = synthState.voices[v];
        VoiceProgram& program = programs[v];
        BlockOutputs& o = blockOutputs[v];
        for (int n = 0; n < length; ++n) {
            if (voice.note == 0) ranSilent(program);
            for (Instruction* ins = program.units; ins->block; ++ins) sp = ins->run(*ins, sp);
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
        if (plan[v] == Plan::FULL && programs[v].perSample) {
            runSamples(v);
            return;
        }
        BlockRun r;
        for (Instruction* ins = begin(v, r, blockStack); ins->block; ++ins) ins->block(*ins, r);
        end(v, r);
    }

    // The two voices of an instrument run the same program: unit by unit,
    // each unit for both voices before the next, side by side where the unit
    // has a pair entry.
    void runPair(int a, int b)
    {
        BlockRun ra, rb;
        Instruction* ia = begin(a, ra, blockStack);
        Instruction* ib = begin(b, rb, pairStack);
        for (; ia->block; ++ia, ++ib) {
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

    void runInstrument(int i)
    {
        const int a = i * VOICES_PER_INSTRUMENT, b = a + 1;
        for (int v : {a, b}) {
            if (programs[v].noiseUnits == 0) plan[v] = silencePlan(synthState.voices[v], programs[v]);
            blockOutputs[v].written = false;
        }
        const bool sameProgram = plan[a] == plan[b] && plan[a] != Plan::SKIP;
        if (sameProgram && !(plan[a] == Plan::FULL && programs[a].perSample)) {
            runPair(a, b);
        } else {
            runVoice(a);
            runVoice(b);
        }
    }

    // The global chain; its main pair, clamped, is the block's soundtrack.
    float* runGlobal(float* out)
    {
        Voice& global = synthState.voices[GLOBAL_VOICE];
        global.note = GLOBAL_VOICE_NOTE;
        BlockRun r = startRun(GLOBAL_VOICE, blockStack);
        for (Instruction* ins = programs[GLOBAL_VOICE].units; ins->block; ++ins) ins->block(*ins, r);
        const BlockOutputs& o = blockOutputs[GLOBAL_VOICE];
        for (int n = 0; n < length; ++n) {
            *out++ = clampSample(o.value[n][2]);
            *out++ = clampSample(o.value[n][3]);
        }
        return out;
    }
};

}  // namespace

void renderTicks(float* out, int ticks)
{
    // The last unit's DC blocker uses the record after the last line.
    int records = decodeSong(mirasynthSong) + 1;
    loadDelayLineHot(synthState.pool, records);
    Voice* voices = synthState.voices;
    static BlockRender block;
    block.sp = synthState.stack.value + synthState.stack.depth;
    for (int t = 0; t < ticks; ++t) {
        // Row events touch only their own instrument's voices: all of them
        // can come before the tick's first sample of any voice.
        for (int i = 0; i < INSTRUMENT_COUNT; ++i) playRow(mirasynthSong, voices, synthState.voiceSelect, i, t);
        for (int start = 0; start < SAMPLES_PER_TICK; start += BLOCK_SIZE) {
            block.length = std::min(BLOCK_SIZE, SAMPLES_PER_TICK - start);
            block.drawNoise();
            for (int i = 0; i < INSTRUMENT_COUNT; ++i) block.runInstrument(i);
            out = block.runGlobal(out);
        }
    }
    synthState.stack.depth = int(block.sp - synthState.stack.value);
    storeDelayLineHot(synthState.pool, records);
}

void renderSoundtrack(float* lpSoundBuffer)
{
    renderTicks(lpSoundBuffer, TICK_COUNT);
}
