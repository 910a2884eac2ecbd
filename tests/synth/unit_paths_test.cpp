// Every unit kind, a table of cases, each run through the stream
// interpreter and through every production entry of the unit - per-sample,
// block and pair - which must give the same bits: a change to one path is
// caught here, by its unit, not only by the song's hash.
#include "path_rig.h"

namespace {

using namespace path_rig;

// Notes start at a block's first sample; a tick ends with a block of 14.
// The voice falls silent within block 4 and stays so in block 5.
const std::vector<BlockPlan> NOTES = {
    {.length = 64, .note = 60},
    {.length = 64, .note = KEEP},
    {.length = 14, .note = KEEP},
    {.length = 64, .note = 72},
    {.length = 64, .note = KEEP, .sounding = 23},
    {.length = 64, .note = KEEP},
    {.length = 64, .note = 48},
    {.length = 37, .note = KEEP},
};

// A note that starts, is held, released, starts again on a reset voice and
// is released again.
const std::vector<BlockPlan> ENVELOPE_NOTES = {
    {.length = 64, .note = 60},
    {.length = 64, .note = KEEP},
    {.length = 64, .note = KEEP},
    {.length = 14, .note = KEEP},
    {.length = 64, .note = KEEP, .releaseCount = 1},
    {.length = 64, .note = KEEP, .releaseCount = 2},
    {.length = 64, .note = 65, .releaseCount = 0, .restart = true},
    {.length = 64, .note = KEEP, .releaseCount = 1, .restart = false},
    {.length = 50, .note = KEEP, .releaseCount = 1},
};

// Joins copies of a block plan end to end. One pass of NOTES is 435 samples, too short for a long
// delay line to come round, so the delay cases run it two or six times.
std::vector<BlockPlan> repeat(const std::vector<BlockPlan>& blocks, int times)
{
    std::vector<BlockPlan> all;
    for (int k = 0; k < times; ++k) all.insert(all.end(), blocks.begin(), blocks.end());
    return all;
}

// The inputs are functions of the sample number n and the stack value or slot k, so a run can be
// fed again with the same numbers without storing them.
double signal(int n, int k) { return wobble(n, k); }
// Half as large again as signal, to push the Distortion cases harder against their clamp.
double loud(int n, int k) { return 1.5 * wobble(n, k); }
// Modulation for a workspace slot, kept to a quarter so that it moves a parameter without swamping
// its byte. Adding 100 to the slot keeps its curve apart from those of the stack inputs, which use
// small k.
float gentle(int n, int slot) { return float(0.25 * wobble(n, 100 + slot)); }

// The first two cases share bytes and notes and differ only in place, 0 against 4, so a difference
// between them comes from the envelope's position in the chain. In ENVELOPE_NOTES the release
// comes at sample 206 (3 * 64 + 14), the new note at 334 and its release at 398. The 14-sample
// block before the first release makes the paths cross a short block while the note is held.
TEST(UnitPaths, Envelope)
{
    const std::vector<UnitCase> cases = {
        {.name = "first unit: attack, decay, held sustain, release to done, a new note",
         .opcode = OP_ENVELOPE, .bytes = {20, 40, 64, 30, 100}, .blocks = ENVELOPE_NOTES, .place = 0},
        {.name = "further down the chain: done, it pushes zero while the note stays",
         .opcode = OP_ENVELOPE, .bytes = {20, 40, 64, 30, 100}, .blocks = ENVELOPE_NOTES, .place = 4},
        {.name = "attack byte 0, sustain above full level",
         .opcode = OP_ENVELOPE, .bytes = {0, 128, 200, 64, 128}, .blocks = ENVELOPE_NOTES, .place = 0},
        {.name = "released in attack, release byte 0",
         .opcode = OP_ENVELOPE, .bytes = {64, 64, 64, 0, 128}, .blocks = ENVELOPE_NOTES, .place = 0},
        {.name = "silenced by its chain within a block", .opcode = OP_ENVELOPE, .bytes = {92, 0, 128, 92, 39},
         .blocks = NOTES, .place = 2},
        {.name = "in the global chain", .opcode = OP_ENVELOPE, .bytes = {30, 80, 128, 64, 96},
         .blocks = ENVELOPE_NOTES, .place = 0, .global = true},
    };
    // The cases hold no expected numbers: what is checked is that the paths agree. A field a case
    // does not name keeps its default from UnitCase.
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// Slot 2 is the pitch input and slot 5 the width input. The first case moves pitch by three times
// wobble and width only gently, so both change within a block. For noise the silent stretch
// matters: in NOTES the voice stops 23 samples into block 4, at sample 229, and starts again at
// 334. A path that went on drawing random values in between would be out of step for the notes
// that follow.
TEST(UnitPaths, Oscillator)
{
    // Bytes: transpose, detune, phase, width, shape, gain, flags.
    const std::vector<UnitCase> cases = {
        {.name = "sine, pitch and width inputs", .opcode = OP_OSCILLATOR,
         .bytes = {64, 70, 0, 100, 64, 128, OSC_SINE}, .blocks = NOTES, .modulated = {2, 5},
         .modulation = [](int n, int slot) { return slot == 2 ? float(3.0 * wobble(n, 2)) : gentle(n, slot); }},
        {.name = "skewed triangle, phase offset, shaped", .opcode = OP_OSCILLATOR,
         .bytes = {52, 64, 30, 64, 90, 112, OSC_TRIANGLE}, .blocks = NOTES},
        {.name = "pulse with a width input", .opcode = OP_OSCILLATOR, .bytes = {33, 64, 0, 64, 64, 90, OSC_PULSE},
         .blocks = NOTES, .modulated = {5}, .modulation = gentle},
        {.name = "noise, drawn only while the voice sounds", .opcode = OP_OSCILLATOR,
         .bytes = {64, 64, 0, 64, 127, 64, OSC_NOISE}, .blocks = NOTES},
        {.name = "sine LFO", .opcode = OP_OSCILLATOR, .bytes = {69, 64, 0, 128, 64, 112, OSC_SINE | OSC_LFO},
         .blocks = NOTES},
        {.name = "rising-saw LFO with a pitch input", .opcode = OP_OSCILLATOR,
         .bytes = {16, 64, 0, 128, 64, 87, OSC_TRIANGLE | OSC_LFO}, .blocks = NOTES, .modulated = {2},
         .modulation = gentle},
        {.name = "sine in the global chain", .opcode = OP_OSCILLATOR, .bytes = {88, 64, 0, 128, 64, 128, OSC_SINE},
         .blocks = NOTES, .global = true},
    };
    // The phase carries over from block to block, so the cases run the whole of NOTES, with its
    // blocks of 14 and 37 samples, and not a single block.
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// Slot 4 is the frequency input and slot 5 the resonance input. The cases take the flags singly,
// as the low and high sum that makes the notch, as the difference, and as 0 for no output term. A
// filter feeds its own state back, so a rounding difference in one sample can spread into those
// after it, most of all in the strongly resonant case.
TEST(UnitPaths, Filter)
{
    // Bytes: frequency, resonance, flags.
    const std::vector<UnitCase> cases = {
        {.name = "low-pass, frequency and resonance inputs", .opcode = OP_FILTER, .bytes = {61, 128, FILTER_LOW},
         .blocks = NOTES, .inputs = 1, .input = signal, .modulated = {4, 5}, .modulation = gentle},
        {.name = "high-pass", .opcode = OP_FILTER, .bytes = {64, 128, FILTER_HIGH}, .blocks = NOTES, .inputs = 1,
         .input = signal},
        {.name = "band-pass, frequency input", .opcode = OP_FILTER, .bytes = {84, 32, FILTER_BAND}, .blocks = NOTES,
         .inputs = 1, .input = signal, .modulated = {4}, .modulation = gentle},
        {.name = "notch", .opcode = OP_FILTER, .bytes = {80, 23, FILTER_LOW | FILTER_HIGH}, .blocks = NOTES,
         .inputs = 1, .input = signal},
        {.name = "low minus high, strongly resonant", .opcode = OP_FILTER, .bytes = {41, 1, FILTER_LOW_MINUS_HIGH},
         .blocks = NOTES, .inputs = 1, .input = signal},
        {.name = "no output term", .opcode = OP_FILTER, .bytes = {64, 64, 0}, .blocks = NOTES, .inputs = 1,
         .input = signal},
    };
    // Signal is the same in each case, so cases differ only by their bytes and modulation.
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// The hold bytes run from one value per note (0) to a new value each sample (128), with 64 and 100
// between them. A held value has to outlast the block it was taken in: the first note of NOTES
// spans three blocks, 142 samples, and with byte 0 it keeps one value throughout. A path that
// started the hold afresh at a block's start would differ there.
TEST(UnitPaths, Distortion)
{
    // Bytes: drive, hold.
    const std::vector<UnitCase> cases = {
        {.name = "hold byte 0: one value per note", .opcode = OP_DISTORTION, .bytes = {96, 0}, .blocks = NOTES,
         .inputs = 1, .input = loud},
        {.name = "shaping every sample", .opcode = OP_DISTORTION, .bytes = {107, 128}, .blocks = NOTES, .inputs = 1,
         .input = loud},
        {.name = "hold byte 64, clamp only", .opcode = OP_DISTORTION, .bytes = {64, 64}, .blocks = NOTES,
         .inputs = 1, .input = loud},
        {.name = "hold byte 100, drive 127", .opcode = OP_DISTORTION, .bytes = {127, 100}, .blocks = NOTES,
         .inputs = 1, .input = loud},
    };
    // Each case runs with one input value on the stack, which the unit shapes.
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// Delay bytes: pregain, dry, feedback, damp, modulation rate, depth, index, lines.
constexpr uint8_t SHORT = 19;       // DelayTimes entry 19: 144 samples

// Input for the first 200 samples and from sample 1500 on, none between:
// the unit rings out and is fed again.
double burst(int n, int k) { return n < 200 || n >= 1500 ? wobble(n, k) : 0.0; }
// No input for 300 samples, then input: a unit that has drained wakes.
double late(int n, int k) { return n < 300 ? 0.0 : wobble(n, k); }

// Shared by the single-voice and the pair test. The pair test finds its cases by the start of
// their names, so a name changed here must be changed there too. Index byte 0 tunes the first line
// to the note, while other values choose a fixed time. A slot under .modulated is rewritten as the
// run goes on; one under .held keeps a single value. The setup of the last case puts the write
// position at 5000 before the first sample, beyond the end of the tuned line.
std::vector<UnitCase> delayCases()
{
    // 870 samples, about six turns of the 144-sample SHORT line. The 300 empty samples of late are
    // more than two of those turns, time for a weakly fed line to drain.
    const std::vector<BlockPlan> longRun = repeat(NOTES, 2);
    // 2610 samples, so burst's second stretch of input, from sample 1500 on, falls inside the run
    // and meets lines that have been ringing without input.
    const std::vector<BlockPlan> reverbRun = repeat(NOTES, 6);   // past the longest of the eight lines
    return {
        {.name = "one line: feedback, damping, dry share", .opcode = OP_DELAY,
         .bytes = {128, 64, 100, 64, 0, 0, SHORT, 1}, .blocks = longRun, .inputs = 1, .input = burst},
        {.name = "one line tuned to the note, damp input", .opcode = OP_DELAY,
         .bytes = {128, 128, 127, 122, 0, 3, 0, 1}, .blocks = longRun, .inputs = 1, .input = signal,
         .modulated = {3}, .modulation = gentle},
        {.name = "one long line, modulated read position", .opcode = OP_DELAY,
         .bytes = {64, 96, 64, 64, 90, 60, 18, 1}, .blocks = longRun, .inputs = 1, .input = signal},
        {.name = "eight lines, the reverberator of the global chain", .opcode = OP_DELAY,
         .bytes = {40, 128, 125, 64, 0, 0, 1, 8}, .blocks = reverbRun, .inputs = 1, .input = burst, .global = true},
        {.name = "one line, a damp input left as it was", .opcode = OP_DELAY,
         .bytes = {128, 128, 127, 122, 0, 3, 0, 1}, .blocks = longRun, .inputs = 1, .input = burst,
         .held = {{3, -0.1f}}},
        {.name = "eight lines, a damp input left as it was", .opcode = OP_DELAY,
         .bytes = {64, 51, 100, 106, 26, 79, 9, 8}, .blocks = reverbRun, .inputs = 1, .input = burst,
         .held = {{3, 0.0625f}}},
        {.name = "eight lines, modulated, damp input", .opcode = OP_DELAY, .bytes = {64, 51, 100, 106, 26, 79, 9, 8},
         .blocks = reverbRun, .inputs = 1, .input = signal, .modulated = {3}, .modulation = gentle},
        {.name = "eight plain taps, a fixed read offset", .opcode = OP_DELAY, .bytes = {32, 128, 122, 128, 0, 97, 9, 8},
         .blocks = reverbRun, .inputs = 1, .input = burst},
        {.name = "eight lines, the first tuned", .opcode = OP_DELAY, .bytes = {90, 30, 110, 50, 40, 20, 0, 8},
         .blocks = reverbRun, .inputs = 1, .input = signal},
        {.name = "three lines", .opcode = OP_DELAY, .bytes = {100, 20, 90, 30, 0, 0, 18, 3}, .blocks = longRun,
         .inputs = 1, .input = burst},
        {.name = "drained while fed nothing, wakes when fed", .opcode = OP_DELAY,
         .bytes = {128, 0, 64, 0, 128, 20, SHORT, 1}, .blocks = longRun, .inputs = 1, .input = late},
        {.name = "tuned, drained while fed nothing, wakes when fed", .opcode = OP_DELAY,
         .bytes = {128, 0, 64, 0, 0, 0, 0, 1}, .blocks = longRun, .inputs = 1, .input = late},
        {.name = "a tuned line shortened below its write position", .opcode = OP_DELAY,
         .bytes = {128, 0, 0, 0, 0, 0, 0, 1}, .blocks = longRun, .inputs = 1, .input = signal,
         .setup = [](std::array<uint16_t, DELAY_TIMES_COUNT>&, DelayLinePool& pool) { pool.lines[0].writeIndex = 5000; }},
    };
}

TEST(UnitPaths, DelayUnit)
{
    // The loop keeps the returned vector alive until it ends, so the reference to each case stays
    // valid.
    for (const UnitCase& c : delayCases()) expectEveryPathAgrees(c);
}

// The same unit bytes on the other voice, with notes of its own and other input.
UnitCase otherVoice(UnitCase c, std::function<double(int, int)> in)
{
    // c is a copy, so the case it came from is unchanged. The longer name tells the two voices
    // apart in a failure message.
    c.name += ", other voice";
    // Notes go up by 7, for example 60 to 67, which gives a tuned line another length than on the
    // first voice. KEEP is a marker and not a note, so adding to it would turn a held block into a
    // new note. The block lengths stay as they are, which lets the two voices run in step.
    for (BlockPlan& b : c.blocks)
        if (b.note != KEEP) b.note += 7;
    c.input = std::move(in);
    return c;
}

TEST(UnitPaths, DelayUnitPairs)
{
    const std::vector<UnitCase> cases = delayCases();
    // rfind with position 0 matches only at the start of a name, and the first match wins, so a
    // prefix must be long enough to single out its case: "one line" alone would fit several. It
    // must also match some name, as the result is dereferenced directly.
    auto find = [&](const std::string& prefix) {
        return *std::find_if(cases.begin(), cases.end(), [&](const UnitCase& c) { return c.name.rfind(prefix, 0) == 0; });
    };
    // Both members of a pair must have the same block plan. one and tuned use the run of 870
    // samples and are mixed below; eight uses the run of 2610 and is paired only with itself.
    const UnitCase one = find("one line: feedback"), tuned = find("one line tuned"), eight = find("eight lines, modulated");
    const UnitCase drained = find("drained while fed"), tunedDrained = find("tuned, drained");
    // The pairs cover voices that share bytes but not notes or input, voices of which one or both
    // drain and wake, and units with different bytes. The last two put the tuned line first on one
    // voice and then on the other, so a pair path that took both voices' settings from the first
    // would fail.
    const std::pair<UnitCase, UnitCase> pairs[] = {
        {one, otherVoice(one, signal)},
        {tuned, otherVoice(tuned, burst)},
        {drained, otherVoice(drained, signal)},                 // one voice idle, the other not
        {tunedDrained, otherVoice(tunedDrained, late)},
        {eight, otherVoice(eight, burst)},                     // lines that run one voice after the other
        {one, otherVoice(tuned, burst)},                       // two units with different bytes
        {tuned, otherVoice(one, signal)},
    };
    // Each pair is compared as a whole, since a unit that is right alone can still go wrong when
    // two voices are computed together.
    for (const auto& [a, b] : pairs) expectPairAgrees(a, b);
}

TEST(UnitPaths, StackOp)
{
    std::vector<UnitCase> cases;
    // Four inputs, because the pair operations read four values deep. 200 stands for the codes
    // outside the table, which multiply pairs.
    for (uint8_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200})
        cases.push_back({.name = "code " + std::to_string(code), .opcode = OP_STACK_OP, .bytes = {code},
                         .blocks = NOTES, .inputs = 4, .input = signal});
    // Pushing the note reads nothing from the stack, so no inputs are given. In the global chain
    // the note is the GlobalVoice's own and not one from the plan.
    cases.push_back({.name = "code 9 in the global chain", .opcode = OP_STACK_OP, .bytes = {STACK_PUSH_NOTE},
                     .blocks = NOTES, .global = true});
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// The third byte is the high half of the word: 0x80 pops and 0x40 adds. With nine slots to a
// workspace, 190 = 21 * 9 + 1 is slot 1 of workspace 21, well away from the unit's own. The
// popping case has two inputs, so one value must remain below the popped one. The adding case sets
// blockEntry to false because that kind of Store has no block entry to compare.
TEST(UnitPaths, Store)
{
    // Bytes: amount, then the target word, low byte first; voice slot 21 is slot 3 of workspace 2.
    const std::vector<UnitCase> cases = {
        {.name = "full amount", .opcode = OP_STORE, .bytes = {128, 21, 0}, .blocks = NOTES, .inputs = 2,
         .input = signal},
        {.name = "negative amount, popping", .opcode = OP_STORE, .bytes = {0, 21, 0x80}, .blocks = NOTES,
         .inputs = 2, .input = signal},
        {.name = "a slot of a far workspace", .opcode = OP_STORE, .bytes = {58, 190, 0}, .blocks = NOTES,
         .inputs = 1, .input = signal},
        // Adding Stores run only sample by sample.
        {.name = "adding", .opcode = OP_STORE, .bytes = {96, 21, 0x40}, .blocks = NOTES, .inputs = 1,
         .input = signal, .blockEntry = false},
    };
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// Slot 0 is the position input. The held case adds 0.1 to the centre's 0.5, giving shares of about
// 0.6 right and 0.4 left; 0.1 has no exact binary form, so a path that rounds at another step can
// end on other bits. The last case has a second input, a value below the panned one that must come
// through untouched.
TEST(UnitPaths, Pan)
{
    const std::vector<UnitCase> cases = {
        {.name = "centre", .opcode = OP_PAN, .bytes = {64}, .blocks = NOTES, .inputs = 1, .input = signal},
        {.name = "a position input left as it was", .opcode = OP_PAN, .bytes = {64}, .blocks = NOTES, .inputs = 1,
         .input = signal, .held = {{0, 0.1f}}},
        {.name = "right of centre, position input", .opcode = OP_PAN, .bytes = {96}, .blocks = NOTES, .inputs = 2,
         .input = signal, .modulated = {0}, .modulation = gentle},
    };
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

// A pair that is zero for blocks 2 to 5: an instrument voice's Output then
// leaves it out of the sums.
double quietMiddle(int n, int k) { return n >= 128 && n < 334 ? 0.0 : wobble(n, k); }

// quietMiddle is zero from sample 128 to 333, but the voice sounds until 229, so for 101 samples a
// pair is left out because it is zero and not because the voice is silent. With only the left
// value quiet, the pair is not zero and must still be written. Slots 0 and 1 are the gain inputs,
// and the case with three stack inputs keeps one value below the pair. The GlobalVoice gets the
// same quiet stretch for contrast.
TEST(UnitPaths, Output)
{
    const std::vector<UnitCase> cases = {
        {.name = "gains", .opcode = OP_OUTPUT, .bytes = {52, 128}, .blocks = NOTES, .inputs = 2,
         .input = quietMiddle},
        {.name = "gain inputs", .opcode = OP_OUTPUT, .bytes = {0, 70}, .blocks = NOTES, .inputs = 3,
         .input = quietMiddle, .modulated = {0, 1}, .modulation = gentle},
        {.name = "gain inputs left as they were", .opcode = OP_OUTPUT, .bytes = {52, 128}, .blocks = NOTES,
         .inputs = 2, .input = quietMiddle, .held = {{0, 0.1f}, {1, -0.3f}}},
        {.name = "only the left value quiet", .opcode = OP_OUTPUT, .bytes = {52, 128}, .blocks = NOTES, .inputs = 2,
         .input = [](int n, int k) { return k == 1 ? quietMiddle(n, k) : wobble(n, k); }},
        {.name = "of the GlobalVoice", .opcode = OP_OUTPUT, .bytes = {90, 0}, .blocks = NOTES, .inputs = 2,
         .input = quietMiddle, .global = true},
    };
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

TEST(UnitPaths, Load)
{
    const std::vector<UnitCase> cases = {
        {.name = "byte 64", .opcode = OP_LOAD, .bytes = {64}, .blocks = NOTES, .inputs = 1, .input = signal},
        {.name = "byte 0, constant input", .opcode = OP_LOAD, .bytes = {0}, .blocks = NOTES, .modulated = {0},
         .modulation = gentle},
        {.name = "byte 100, an input left as it was", .opcode = OP_LOAD, .bytes = {100}, .blocks = NOTES,
         .held = {{0, 0.3f}}},
    };
    for (const UnitCase& c : cases) expectEveryPathAgrees(c);
}

}  // namespace

namespace {

// Accumulate reads the output pairs of the 28 instrument voices: in a block
// run, the pairs an Output wrote for each sample of the block, or, for a
// voice whose Output did not write (it was not run, or its pair was zero),
// the pair the voice holds.
struct AccumulateCase {
    std::string name;
    uint8_t selector;
    // Depends on the block as well as the voice, so a voice can change between written and held
    // within one run.
    std::function<bool(int v, int block)> written;     // the voice's Output wrote the block
    std::function<float(int v, int j)> held;           // what an unwritten voice holds: aux left, right, main left, right
};

// Ten numbers are set aside for each voice and j stays below 4, so no two output fields share a
// curve: voice 3, field 2 uses 32. The interpreter run and the block run both call this, and get
// the same values for the same sample.
float outputValue(int v, int n, int j) { return float(wobble(n, 10 * v + j)); }

// Output field j of a voice: aux left, aux right, main left, main right.
float& outputField(Voice& voice, int j) { return j < 2 ? voice.auxOut[j] : voice.mainOut[j - 2]; }

TEST(UnitPaths, Accumulate)
{
    // 243 samples in all, with the blocks starting at samples 0, 64, 78, 142 and 206.
    const std::vector<int> lengths = {64, 14, 64, 64, 37};
    const std::vector<AccumulateCase> cases = {
        {"aux pairs, every voice written", ACCUMULATE_AUX, [](int, int) { return true; },
         [](int, int) { return 0.0f; }},
        {"main pairs, some voices held at zero", ACCUMULATE_MAIN, [](int v, int b) { return (v + b) % 3 != 0; },
         [](int, int) { return 0.0f; }},
        {"aux pairs, some voices holding a pair", ACCUMULATE_AUX, [](int v, int b) { return (v * 7 + b) % 4 != 0; },
         [](int v, int j) { return float(0.01 * (v + 1) * (j + 1)); }},
        {"main pairs, no voice written", ACCUMULATE_MAIN, [](int, int) { return false; },
         [](int v, int j) { return float(wobble(v, j)); }},
    };
    // Where written voices also hold a nonzero pair, as in the third case, a path that added the
    // held pair on top of the written one would give a wrong sum.
    for (const AccumulateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = {c.selector};

        // The interpreter, sample by sample: each voice's fields as the sample left them.
        auto oracleVoices = std::make_unique<Voice[]>(VOICE_COUNT);
        // One entry for each sample, with the stack bottom first: the right sum at 0 and the left
        // at 1.
        std::vector<std::vector<double>> oracle;
        SignalStack stack{};
        float scratch[PARAM_SCRATCH_SIZE];
        int sample = 0;
        for (size_t b = 0; b < lengths.size(); ++b)
            for (int n = 0; n < lengths[b]; ++n, ++sample) {
                // Fields are set anew for each sample, because the interpreter reads a voice's
                // pair directly and knows nothing of blocks. A voice that did not write keeps its
                // held pair for the whole block.
                for (int v = 0; v < INSTRUMENT_VOICES; ++v)
                    for (int j = 0; j < 4; ++j)
                        outputField(oracleVoices[v], j) = c.written(v, int(b)) ? outputValue(v, sample, j) : c.held(v, j);
                // Accumulate pushes two values and pops none. Without this the stack would grow
                // with each sample, and the first two values saved would be those of sample 0
                // again and again.
                stack.depth = 0;
                // Built anew for each sample, so that reading starts at the selector byte again.
                ChainRun run = {nullptr, {bytes.data(), scratch}, &stack, nullptr, nullptr, oracleVoices.get(), nullptr};
                UnitCall call{oracleVoices[GLOBAL_VOICE], oracleVoices[GLOBAL_VOICE].workspaces[0], run};
                InterpretTable[OP_ACCUMULATE](call);
                oracle.emplace_back(stack.value, stack.value + stack.depth);
            }

        // The block entry.
        auto voices = std::make_unique<Voice[]>(VOICE_COUNT);
        uint8_t command[] = {OP_ACCUMULATE, OP_END};
        ChainRun run = {command, {bytes.data(), scratch}, nullptr, nullptr, nullptr, voices.get(), nullptr};
        Instruction ins;
        decodeUnit(run, voices[GLOBAL_VOICE], 0, ins);
        // With no per-sample entry to call, the block entry below is the only compiled path to
        // compare with the interpreter.
        EXPECT_EQ(nullptr, ins.run);                                    // only the block entry
        BlockValues blockStack[SIGNAL_STACK_SIZE + 1];
        // Starts the count again, so that the block run meets the same sample numbers as the
        // interpreter did.
        sample = 0;
        for (size_t b = 0; b < lengths.size(); ++b) {
            for (int v = 0; v < INSTRUMENT_VOICES; ++v) {
                // blockOutputs lies outside this test and is shared, so both the flag and the
                // values are set for each instrument voice before each block; an entry left from
                // an earlier block or case would enter the sums.
                BlockOutputs& o = blockOutputs[v];
                o.written = c.written(v, int(b));
                // Values are filled in even for voices marked as not written. They differ from the
                // held pair, so a path that ignored the flag would be found out.
                for (int n = 0; n < lengths[b]; ++n)
                    for (int j = 0; j < 4; ++j) o.value[n][j] = outputValue(v, sample + n, j);
                // Held pairs are set for written voices too, where they must be passed over.
                for (int j = 0; j < 4; ++j) outputField(voices[v], j) = c.held(v, j);
            }
            // A new BlockRun for each block starts with an empty stack, so the pair lands in
            // blockStack[0] and blockStack[1] and the depth ends at 2.
            BlockRun r = {lengths[b], lengths[b], GLOBAL_VOICE_NOTE, 0, blockStack, 0, &blockOutputs[GLOBAL_VOICE]};
            ins.block(ins, r);
            ASSERT_EQ(2, r.depth);
            // sample runs on across blocks while n starts again at 0: the first value of the
            // second block is compared with sample 64 of the interpreter.
            for (int n = 0; n < lengths[b]; ++n, ++sample)
                for (int k = 0; k < 2; ++k)
                    ASSERT_TRUE(same(oracle[sample][k], blockStack[k][n])) << "value " << k << " at sample " << sample;
        }
    }
}

}  // namespace
