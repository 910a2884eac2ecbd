// Runs one unit the way each path of the synthesizer runs it - the stream
// interpreter (the oracle), the decoded unit's per-sample entry, its block
// entry and its pair entry - over the same inputs, and records what each
// gives: the stack after every sample, the voice's output pairs, what a
// Store writes, and at the end of every block the unit's workspace and its
// delay records. The paths must agree to the bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "interpreter.h"
#include "song/song.h"
#include "synth_state.h"
#include "unit_table.h"

namespace path_rig {

constexpr int KEEP = -1;           // a block that leaves the voice's note as it is
constexpr int ALL = 1 << 20;       // a block in which the voice keeps its note throughout

// A block of samples as the render gives it to a voice: notes start only at
// a block's first sample (a row event); a voice can fall silent within one.
struct BlockPlan {
    int length = BLOCK_SIZE;  // samples; a tick ends with a block of 14
    int note = KEEP;          // the voice's note from the block's first sample
    int sounding = ALL;       // samples that keep the note; the voice is silent from then on (not for a
                              // chain's first Envelope, which decides that itself)
    int32_t releaseCount = 0;
    bool restart = false;     // a note start: every workspace slot back to zero
};

struct UnitCase {
    std::string name{};
    uint8_t opcode = OP_END;
    std::vector<uint8_t> bytes{};           // the unit's parameter bytes (a Store's word included)
    std::vector<BlockPlan> blocks{};
    int place = 1;                        // the unit's place in its chain; 0 makes an Envelope the first unit
    int inputs = 0;                       // values on the stack before the unit
    std::function<double(int n, int k)> input = [](int, int) { return 0.0; };   // value k from the bottom at sample n
    std::vector<int> modulated{};           // slots of the unit that a Store earlier in the chain writes
    std::function<float(int n, int slot)> modulation = [](int, int) { return 0.0f; };
    std::vector<std::pair<int, float>> held{};   // slots of the unit holding what a Store left there, unchanged
    bool global = false;                  // a unit of the GlobalVoice
    std::function<void(std::array<uint16_t, DELAY_TIMES_COUNT>&, DelayLinePool&)> setup =
        [](std::array<uint16_t, DELAY_TIMES_COUNT>&, DelayLinePool&) {};   // DelayTimes and records before the run
    bool blockEntry = true;               // false: a unit the block runs never get (an adding Store)

    int samples() const
    {
        int total = 0;
        for (const BlockPlan& b : blocks) total += b.length;
        return total;
    }
};

// The DelayUnit's records used by a case: those of its lines and the one after.
constexpr int RECORDS = 12;

struct RecordState {
    int32_t writeIndex;
    float dampState, dcIn, dcOut, lfoPhase;
};

struct Trace {
    std::vector<std::vector<double>> stack;        // per sample: the stack after the unit, bottom first
    std::vector<std::array<float, 4>> outputs;     // per sample: aux left, aux right, main left, main right
    std::vector<float> stored;                     // per sample: a Store's target slot
    std::vector<int> noteSeen;                     // per sample: the note the chain's later units see
    std::vector<std::vector<float>> slots;         // per block: every workspace slot of the voice at its end
    std::vector<int> note;                         // per block: the voice's note at its end
    std::vector<std::array<RecordState, RECORDS>> records;   // per block: the delay records' fields
    std::vector<uint16_t> tunedLength;             // per block: DelayTimes[0] at its end
    std::vector<float> buffers;                    // at the end: the records' delay buffers, up to the longest line
};

// Deterministic values in [-1, 1) with every bit of a double in use, so that
// a value rounded to a float where it should not be shows.
inline double wobble(int n, int k)
{
    uint64_t h = uint64_t(n) * 0x9E3779B97F4A7C15ull ^ uint64_t(k + 1) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h >> 11) * 0x1p-52 - 1.0;
}

// Everything one path works on: voices, DelayTimes, a pool of its own and
// the noise seed, all from rest, then as the cases set them up.
struct PathState {
    std::unique_ptr<Voice[]> voices{new Voice[VOICE_COUNT]{}};
    std::array<uint16_t, DELAY_TIMES_COUNT> times = SONG_DELAY_TIMES;
    DelayLinePool* pool = static_cast<DelayLinePool*>(std::calloc(1, sizeof(DelayLinePool)));   // pages on touch
    int32_t seed = 1;
    float scratch[PARAM_SCRATCH_SIZE]{};

    explicit PathState(const std::vector<const UnitCase*>& cases)
    {
        for (const UnitCase* c : cases) c->setup(times, *pool);
    }
    PathState(const PathState&) = delete;
    ~PathState() { std::free(pool); }

    Voice& voice(const UnitCase& c, int v) { return voices[c.global ? GLOBAL_VOICE : v]; }

    ChainRun chainRun(const uint8_t* command, const uint8_t* params, SignalStack* stack)
    {
        return {command, {params, scratch}, stack, pool, times.data(), voices.get(), &seed};
    }

    // The unit decoded as the render decodes it, at the pool's cursor.
    Instruction decode(const UnitCase& c, int v)
    {
        const uint8_t command[] = {c.opcode, OP_END};
        ChainRun run = chainRun(command, c.bytes.data(), nullptr);
        Instruction ins;
        decodeUnit(run, voice(c, v), c.place, ins);
        EXPECT_EQ(c.bytes.data() + c.bytes.size(), run.params.position) << c.name;
        if (c.global) ins.firstUnit = false;               // the GlobalVoice never falls silent
        return ins;
    }
};

inline bool silencesItsVoice(const UnitCase& c) { return c.opcode == OP_ENVELOPE && c.place == 0 && !c.global; }

// The note a block starts with; a note start resets the voice as a row event does.
inline void startBlock(const UnitCase& c, const BlockPlan& b, Voice& voice, bool first)
{
    if (b.note != KEEP) {
        if (b.restart) std::memset(voice.workspaces, 0, sizeof voice.workspaces);
        voice.note = b.note;
    }
    if (first || b.restart)
        for (auto [slot, value] : c.held) voice.workspaces[c.place].slot[slot] = value;
    voice.releaseCount = b.releaseCount;
    if (c.global) voice.note = GLOBAL_VOICE_NOTE;
}

// Before sample n of block b: a voice that the case silences there.
inline void startSample(const UnitCase& c, const BlockPlan& b, int n, Voice& voice)
{
    if (!silencesItsVoice(c) && !c.global && n == b.sounding) voice.note = 0;
}

// After a sample or a block: the render loop silences a voice whose first
// Envelope is done.
inline void endSample(const UnitCase& c, Voice& voice)
{
    if (silencesItsVoice(c) && firstEnvelopeDone(voice)) voice.note = 0;
}

inline void recordBlockEnd(PathState& s, const Voice& voice, Trace& t)
{
    const float* slots = &voice.workspaces[0].slot[0];
    t.slots.emplace_back(slots, slots + VOICE_SLOTS);
    t.note.push_back(voice.note);
    std::array<RecordState, RECORDS> records;
    for (int r = 0; r < RECORDS; ++r) {
        const DelayLine& line = s.pool->lines[r];
        records[r] = {line.writeIndex, line.dampState, line.dcIn, line.dcOut, line.lfoPhase};
    }
    t.records.push_back(records);
    t.tunedLength.push_back(s.times[0]);
}

inline void recordBuffers(PathState& s, Trace& t)
{
    int longest = *std::max_element(s.times.begin() + 1, s.times.end());
    for (int r = 0; r < RECORDS; ++r)
        t.buffers.insert(t.buffers.end(), s.pool->lines[r].delayBuffer, s.pool->lines[r].delayBuffer + longest);
}

inline std::array<float, 4> outputsOf(const Voice& v) { return {v.auxOut[0], v.auxOut[1], v.mainOut[0], v.mainOut[1]}; }

inline float storeTarget(const UnitCase& c, Voice& voice)
{
    if (c.opcode != OP_STORE) return 0.0f;
    return voiceSlot(voice, (c.bytes[1] | c.bytes[2] << 8) & int(STORE_SLOT_MASK));
}

// What a sample-by-sample path does with one unit: runs voice v's unit on
// the stack of its inputs (bottom first) and returns the stack after it.
using SampleStep = std::function<std::vector<double>(int v, Voice& voice, std::vector<double> in)>;

// Sample by sample, voice v running cases[v]: within each sample voice 0's
// unit first, as the render runs an instrument's voices.
inline std::vector<Trace> runSamples(const std::vector<const UnitCase*>& cases, PathState& s, const SampleStep& step)
{
    std::vector<Trace> traces(cases.size());
    const UnitCase& first = *cases[0];
    int sample = 0;
    for (size_t k = 0; k < first.blocks.size(); ++k) {
        for (size_t v = 0; v < cases.size(); ++v)
            startBlock(*cases[v], cases[v]->blocks[k], s.voice(*cases[v], int(v)), k == 0);
        for (int n = 0; n < first.blocks[k].length; ++n, ++sample) {
            for (size_t v = 0; v < cases.size(); ++v) {
                const UnitCase& c = *cases[v];
                Voice& voice = s.voice(c, int(v));
                startSample(c, c.blocks[k], n, voice);
                for (int slot : c.modulated) voice.workspaces[c.place].slot[slot] = c.modulation(sample, slot);
                std::vector<double> in;
                for (int j = 0; j < c.inputs; ++j) in.push_back(c.input(sample, j));
                traces[v].stack.push_back(step(int(v), voice, in));
                traces[v].noteSeen.push_back(voice.note);
                endSample(c, voice);
                traces[v].outputs.push_back(outputsOf(voice));
                traces[v].stored.push_back(storeTarget(c, voice));
            }
        }
        for (size_t v = 0; v < cases.size(); ++v) recordBlockEnd(s, s.voice(*cases[v], int(v)), traces[v]);
    }
    for (Trace& t : traces) recordBuffers(s, t);
    return traces;
}

// The stream interpreter: the unit read from its bytes on every sample, its
// delay lines taken from the pool's cursor, which every sample rewinds.
inline std::vector<Trace> runOracle(const std::vector<const UnitCase*>& cases)
{
    PathState s(cases);
    SignalStack stack{};
    return runSamples(cases, s, [&](int v, Voice& voice, std::vector<double> in) {
        const UnitCase& c = *cases[v];
        stack.depth = 0;
        for (double x : in) push(stack, x);
        if (v == 0) s.pool->cursor = 0;
        ChainRun run = s.chainRun(nullptr, c.bytes.data(), &stack);
        UnitCall call{voice, voice.workspaces[c.place], run};
        InterpretTable[c.opcode](call);
        EXPECT_EQ(c.bytes.data() + c.bytes.size(), run.params.position) << c.name;
        return std::vector<double>(stack.value, stack.value + stack.depth);
    });
}

// The decoded unit's per-sample entry.
inline Trace runPerSample(const UnitCase& c)
{
    PathState s({&c});
    Instruction ins = s.decode(c, 0);
    if (!ins.run) {
        ADD_FAILURE() << c.name << ": no per-sample entry";
        return {};
    }
    loadDelayLineHot(*s.pool, RECORDS);
    double stack[SIGNAL_STACK_SIZE];
    return runSamples({&c}, s, [&](int, Voice&, std::vector<double> in) {
        std::copy(in.begin(), in.end(), stack);
        double* sp = ins.run(ins, stack + in.size());
        storeDelayLineHot(*s.pool, RECORDS);              // the records as the block ends see them
        return std::vector<double>(stack, sp);
    })[0];
}

// One voice's unit as a block run sees it: the decoded unit with the tracks
// that its chain's Stores would fill and the noise that would be drawn ahead.
struct BlockVoice {
    const UnitCase& c;
    PathState& s;
    int v;
    Instruction ins;
    float modulation[WORKSPACE_SLOTS][BLOCK_SIZE];
    float storeTrack[BLOCK_SIZE];
    double noise[BLOCK_SIZE];
    BlockValues stack[SIGNAL_STACK_SIZE + 1];
    BlockRun run;
    Trace trace;
    int sample = 0;                                       // the block's first sample

    BlockVoice(const UnitCase& unitCase, PathState& state, int voiceIndex)
        : c(unitCase), s(state), v(voiceIndex), ins(state.decode(unitCase, voiceIndex))
    {
        for (int slot : c.modulated) ins.tracks[ins.trackCount++] = {slot, modulation[slot]};
        if (c.opcode == OP_STORE) ins.store.track = storeTrack;
        if (c.opcode == OP_OSCILLATOR && (ins.oscillator.flags & OSC_NOISE)) ins.oscillator.noiseBlock = noise;
    }

    Voice& voice() { return s.voice(c, v); }
    BlockOutputs& outputs() { return blockOutputs[c.global ? GLOBAL_VOICE : v]; }

    void start(const BlockPlan& b)
    {
        Voice& voice = this->voice();
        startBlock(c, b, voice, sample == 0);
        int active = b.length;
        if (voice.note == 0) active = 0;
        else if (!silencesItsVoice(c) && !c.global) active = std::min(b.sounding, b.length);
        run = {b.length, active, voice.note, voice.releaseCount, stack, c.inputs, &outputs()};
        outputs().written = false;
        for (int n = 0; n < b.length; ++n) {
            for (int slot : c.modulated) modulation[slot][n] = c.modulation(sample + n, slot);
            for (int j = 0; j < c.inputs; ++j) stack[j][n] = c.input(sample + n, j);
        }
        for (int n = 0; n < active; ++n) noise[n] = noiseDraw(s.seed);   // for the samples that sound
    }

    void end(const BlockPlan& b)
    {
        Voice& voice = this->voice();
        endSample(c, voice);
        if (!silencesItsVoice(c) && !c.global && b.sounding < b.length) voice.note = 0;
        const BlockOutputs& o = outputs();
        for (int n = 0; n < b.length; ++n) {
            std::vector<double> values;
            for (int k = 0; k < run.depth; ++k) values.push_back(stack[k][n]);
            trace.stack.push_back(values);
            // Outputs not written in the block are the voice's own.
            trace.outputs.push_back(o.written ? std::array<float, 4>{o.value[n][0], o.value[n][1], o.value[n][2],
                                                                     o.value[n][3]}
                                              : outputsOf(voice));
            trace.stored.push_back(c.opcode == OP_STORE ? storeTrack[n] : 0.0f);
            trace.noteSeen.push_back(run.noteAt(n));
        }
        sample += b.length;
    }

    void recordEnd()
    {
        recordBlockEnd(s, voice(), trace);
    }
};

// The decoded unit's block entry.
inline Trace runBlocks(const UnitCase& c)
{
    PathState s({&c});
    auto bv = std::make_unique<BlockVoice>(c, s, 0);
    loadDelayLineHot(*s.pool, RECORDS);
    for (const BlockPlan& b : c.blocks) {
        bv->start(b);
        bv->ins.block(bv->ins, bv->run);
        bv->end(b);
        storeDelayLineHot(*s.pool, RECORDS);
        bv->recordEnd();
    }
    recordBuffers(s, bv->trace);
    return bv->trace;
}

// The pair entry on an instrument's two voices, voice v running cases[v]
// (blocks of the same lengths); voice 0 takes its records first, as the
// render hands them out.
inline std::vector<Trace> runPair(const UnitCase& a, const UnitCase& b)
{
    PathState s({&a, &b});
    auto va = std::make_unique<BlockVoice>(a, s, 0);
    auto vb = std::make_unique<BlockVoice>(b, s, 1);
    if (!va->ins.pairBlock) {
        ADD_FAILURE() << a.name << ": no pair entry";
        return {};
    }
    loadDelayLineHot(*s.pool, RECORDS);
    for (size_t k = 0; k < a.blocks.size(); ++k) {
        va->start(a.blocks[k]);
        vb->start(b.blocks[k]);
        va->ins.pairBlock(va->ins, va->run, vb->ins, vb->run);
        va->end(a.blocks[k]);
        vb->end(b.blocks[k]);
        storeDelayLineHot(*s.pool, RECORDS);
        va->recordEnd();
        vb->recordEnd();
    }
    recordBuffers(s, va->trace);
    recordBuffers(s, vb->trace);
    return {va->trace, vb->trace};
}

// Two values agree when their bits do.
inline bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares a path's trace with the oracle's; reports the first difference of each kind.
inline void expectSameTrace(const Trace& oracle, const Trace& path, const std::string& what)
{
    ASSERT_EQ(oracle.stack.size(), path.stack.size()) << what;
    for (size_t n = 0; n < oracle.stack.size(); ++n) {
        ASSERT_EQ(oracle.stack[n].size(), path.stack[n].size()) << what << ", stack depth at sample " << n;
        for (size_t k = 0; k < oracle.stack[n].size(); ++k)
            ASSERT_TRUE(same(oracle.stack[n][k], path.stack[n][k]))
                << what << ", stack value " << k << " at sample " << n << ": " << oracle.stack[n][k] << " vs "
                << path.stack[n][k];
        for (int j = 0; j < 4; ++j)
            ASSERT_TRUE(same(oracle.outputs[n][j], path.outputs[n][j]))
                << what << ", output " << j << " at sample " << n << ": " << oracle.outputs[n][j] << " vs "
                << path.outputs[n][j];
        ASSERT_TRUE(same(oracle.stored[n], path.stored[n])) << what << ", stored value at sample " << n;
        ASSERT_EQ(oracle.noteSeen[n], path.noteSeen[n]) << what << ", the note at sample " << n;
    }
    ASSERT_EQ(oracle.slots.size(), path.slots.size()) << what;
    for (size_t b = 0; b < oracle.slots.size(); ++b) {
        for (int j = 0; j < VOICE_SLOTS; ++j)
            ASSERT_TRUE(same(oracle.slots[b][j], path.slots[b][j]))
                << what << ", voice slot " << j << " after block " << b << ": " << oracle.slots[b][j] << " vs "
                << path.slots[b][j];
        ASSERT_EQ(oracle.note[b], path.note[b]) << what << ", note after block " << b;
        ASSERT_EQ(oracle.tunedLength[b], path.tunedLength[b]) << what << ", DelayTimes[0] after block " << b;
        for (int r = 0; r < RECORDS; ++r) {
            const RecordState &o = oracle.records[b][r], &p = path.records[b][r];
            ASSERT_EQ(o.writeIndex, p.writeIndex) << what << ", record " << r << " after block " << b;
            ASSERT_TRUE(same(o.dampState, p.dampState) && same(o.dcIn, p.dcIn) && same(o.dcOut, p.dcOut) &&
                        same(o.lfoPhase, p.lfoPhase))
                << what << ", record " << r << " fields after block " << b;
        }
    }
    ASSERT_EQ(oracle.buffers.size(), path.buffers.size()) << what;
    EXPECT_EQ(0, std::memcmp(oracle.buffers.data(), path.buffers.data(), oracle.buffers.size() * sizeof(float)))
        << what << ", delay buffers";
}

// Every production entry of the case's unit against the oracle.
inline void expectEveryPathAgrees(const UnitCase& c)
{
    SCOPED_TRACE(c.name);
    Trace oracle = runOracle({&c})[0];
    if (c.opcode != OP_ACCUMULATE) expectSameTrace(oracle, runPerSample(c), "per-sample entry");
    if (c.blockEntry) expectSameTrace(oracle, runBlocks(c), "block entry");
}

// The pair entry against the oracle running the two voices in turn.
inline void expectPairAgrees(const UnitCase& a, const UnitCase& b)
{
    SCOPED_TRACE(a.name + " | " + b.name);
    std::vector<Trace> oracle = runOracle({&a, &b});
    std::vector<Trace> pair = runPair(a, b);
    ASSERT_EQ(2u, pair.size());
    expectSameTrace(oracle[0], pair[0], "pair entry, voice 0");
    expectSameTrace(oracle[1], pair[1], "pair entry, voice 1");
}

}  // namespace path_rig
