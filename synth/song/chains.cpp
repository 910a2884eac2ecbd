// The 15 chains of the song, one block per chain, one line per unit with its
// place (which is also its workspace number) and its parameter bytes in
// stream order. CommandStream and ParamStream are built from these tables.
#include <cstddef>

#include "song.h"
#include "unit_table.h"

namespace {

struct SongUnit {
    uint8_t opcode;
    uint8_t size;             // parameter bytes, a Store's address word included
    uint8_t bytes[8];
};

using B = uint8_t;

// Oscillator flags: sine, skewed triangle, pulse, noise, LFO mode.
constexpr B SINE = 1, TRI = 2, PULSE = 4, NOISE = 8, LFO = 16;
// Filter flags: low, high, band.
constexpr B LOW = 1, HIGH = 2, BAND = 4;

constexpr SongUnit envelope(B attack, B decay, B sustain, B release, B gain)
{
    return {OP_ENVELOPE, 5, {attack, decay, sustain, release, gain}};
}
constexpr SongUnit oscillator(B transpose, B detune, B phase, B width, B shape, B gain, B flags)
{
    return {OP_OSCILLATOR, 7, {transpose, detune, phase, width, shape, gain, flags}};
}
constexpr SongUnit filter(B frequency, B resonance, B flags) { return {OP_FILTER, 3, {frequency, resonance, flags}}; }
constexpr SongUnit distortion(B drive, B hold) { return {OP_DISTORTION, 2, {drive, hold}}; }
constexpr SongUnit delay(B pregain, B dry, B feedback, B damp, B modRate, B modDepth, B index, B lines)
{
    return {OP_DELAY, 8, {pregain, dry, feedback, damp, modRate, modDepth, index, lines}};
}
constexpr SongUnit stackOp(B code) { return {OP_STACK_OP, 1, {code}}; }
constexpr SongUnit store(B amount, uint16_t word) { return {OP_STORE, 3, {amount, B(word & 0xFF), B(word >> 8)}}; }
constexpr SongUnit pan(B position) { return {OP_PAN, 1, {position}}; }
constexpr SongUnit output(B mainGain, B auxGain) { return {OP_OUTPUT, 2, {mainGain, auxGain}}; }
constexpr SongUnit accumulate(B selector) { return {OP_ACCUMULATE, 1, {selector}}; }
constexpr SongUnit load(B value) { return {OP_LOAD, 1, {value}}; }

// StackOp codes used below: 1 drop, 2 add, 3 multiply, 4 duplicate, 5 swap,
// 8 add pairs. A Store's word is its target voice slot (place * 9 + slot),
// plus 0x8000 to pop.

// Chain 0, instrument 0: noise through band-passes, times the envelope, into
// eight plain taps; the first filter follows a random value per note plus a
// rising-saw LFO.
constexpr SongUnit CHAIN_0[] = {
    /*  0 */ envelope(56, 83, 64, 101, 64),
    /*  1 */ oscillator(64, 64, 0, 64, 64, 64, NOISE),
    /*  2 */ distortion(96, 0),
    /*  3 */ oscillator(16, 64, 0, 128, 64, 87, TRI | LFO),
    /*  4 */ stackOp(2),
    /*  5 */ store(48, 0x0055),                    // slot 85: place 9, slot 4
    /*  6 */ store(58, 0x0056),                    // slot 86: place 9, slot 5
    /*  7 */ stackOp(1),
    /*  8 */ oscillator(64, 64, 64, 64, 64, 6, NOISE),
    /*  9 */ filter(84, 32, BAND),
    /* 10 */ stackOp(4),
    /* 11 */ filter(60, 128, BAND),
    /* 12 */ stackOp(5),
    /* 13 */ filter(96, 128, BAND),
    /* 14 */ stackOp(2),
    /* 15 */ stackOp(3),
    /* 16 */ delay(32, 128, 122, 128, 0, 97, 9, 8),
    /* 17 */ pan(64),
    /* 18 */ output(52, 128),
};

// Chain 1, instrument 1: a noise-excited comb tuned to the note plus a sine,
// the envelope setting the output gains and the comb's damping.
constexpr SongUnit CHAIN_1[] = {
    /*  0 */ envelope(92, 0, 128, 92, 39),
    /*  1 */ store(128, 0x007F),                   // slot 127: place 14, slot 1
    /*  2 */ store(96, 0x007E),                    // slot 126: place 14, slot 0
    /*  3 */ store(48, 0x8042),                    // slot 66: place 7, slot 3; pops
    /*  4 */ oscillator(64, 64, 0, 64, 64, 128, NOISE),
    /*  5 */ filter(21, 128, LOW),
    /*  6 */ store(32, 0x005A),                    // slot 90: place 10, slot 0
    /*  7 */ delay(128, 128, 127, 122, 0, 3, 0, 1),
    /*  8 */ oscillator(64, 56, 0, 128, 64, 72, SINE),
    /*  9 */ stackOp(2),
    /* 10 */ load(64),
    /* 11 */ stackOp(2),
    /* 12 */ delay(64, 51, 100, 106, 26, 79, 9, 8),
    /* 13 */ pan(96),
    /* 14 */ output(0, 0),
};

// Chain 2, instruments 2, 3 and 4: a filtered triangle whose width, pan and
// pitch are modulated; long echo; aux send only.
constexpr SongUnit CHAIN_2[] = {
    /*  0 */ envelope(92, 90, 64, 90, 128),
    /*  1 */ oscillator(64, 58, 0, 64, 64, 112, TRI),
    /*  2 */ stackOp(3),
    /*  3 */ filter(61, 128, LOW),
    /*  4 */ envelope(92, 78, 64, 90, 128),
    /*  5 */ stackOp(2),
    /*  6 */ store(23, 0x000E),                    // slot 14: place 1, slot 5
    /*  7 */ oscillator(69, 64, 0, 128, 64, 112, SINE | LFO),
    /*  8 */ store(68, 0x000B),                    // slot 11: place 1, slot 2
    /*  9 */ store(70, 0x0020),                    // slot 32: place 3, slot 5
    /* 10 */ stackOp(1),
    /* 11 */ store(54, 0x0075),                    // slot 117: place 13, slot 0
    /* 12 */ delay(64, 96, 64, 64, 0, 0, 17, 1),
    /* 13 */ pan(64),
    /* 14 */ output(0, 70),
};

// Chain 5, instrument 5: two oscillators an octave below the note shaped by
// two envelopes.
constexpr SongUnit CHAIN_5[] = {
    /*  0 */ envelope(30, 80, 128, 64, 96),
    /*  1 */ stackOp(4),
    /*  2 */ envelope(11, 80, 128, 64, 128),
    /*  3 */ oscillator(52, 64, 30, 64, 64, 128, TRI),
    /*  4 */ stackOp(3),
    /*  5 */ stackOp(2),
    /*  6 */ oscillator(52, 69, 0, 128, 64, 128, SINE),
    /*  7 */ stackOp(2),
    /*  8 */ stackOp(3),
    /*  9 */ store(58, 0x005A),                    // slot 90: place 10, slot 0
    /* 10 */ pan(94),
    /* 11 */ output(64, 16),
};

// Chain 6, instrument 6: a shaped triangle times a low square and an LFO
// through a resonant low-pass, resonant filtered noise and a quiet sine;
// the envelope also sets the output gains.
constexpr SongUnit CHAIN_6[] = {
    /*  0 */ envelope(112, 0, 64, 93, 64),
    /*  1 */ store(72, 0x00BE),                    // slot 190: place 21, slot 1
    /*  2 */ store(128, 0x00BD),                   // slot 189: place 21, slot 0
    /*  3 */ oscillator(64, 64, 0, 64, 64, 108, TRI),
    /*  4 */ distortion(107, 128),
    /*  5 */ stackOp(3),
    /*  6 */ oscillator(33, 64, 0, 64, 64, 90, PULSE),
    /*  7 */ stackOp(3),
    /*  8 */ oscillator(48, 64, 0, 128, 64, 90, SINE | LFO),
    /*  9 */ stackOp(3),
    /* 10 */ filter(41, 1, LOW),
    /* 11 */ oscillator(64, 64, 0, 64, 127, 64, NOISE),
    /* 12 */ oscillator(64, 64, 0, 64, 127, 65, NOISE),
    /* 13 */ store(65, 0x008B),                    // slot 139: place 15, slot 4
    /* 14 */ stackOp(1),
    /* 15 */ filter(29, 3, LOW),
    /* 16 */ stackOp(2),
    /* 17 */ oscillator(64, 64, 0, 128, 64, 16, SINE),
    /* 18 */ stackOp(2),
    /* 19 */ delay(64, 66, 64, 65, 0, 0, 18, 1),
    /* 20 */ pan(64),
    /* 21 */ output(0, 0),
};

// Chain 7, instruments 7 and 8: a sine an octave up, two envelopes, a
// band-pass that also moves the pan.
constexpr SongUnit CHAIN_7[] = {
    /*  0 */ envelope(76, 66, 0, 74, 128),
    /*  1 */ oscillator(76, 64, 0, 128, 64, 128, SINE),
    /*  2 */ stackOp(3),
    /*  3 */ stackOp(4),
    /*  4 */ envelope(0, 71, 0, 64, 128),
    /*  5 */ stackOp(2),
    /*  6 */ stackOp(3),
    /*  7 */ filter(32, 65, BAND),
    /*  8 */ store(105, 0x0051),                   // slot 81: place 9, slot 0
    /*  9 */ pan(37),
    /* 10 */ output(15, 59),
};

// Chain 9, instruments 9 and 13: a sine two octaves up, each side through
// its own short delay.
constexpr SongUnit CHAIN_9[] = {
    /*  0 */ envelope(32, 80, 64, 64, 128),
    /*  1 */ oscillator(88, 64, 0, 128, 64, 128, SINE),
    /*  2 */ stackOp(3),
    /*  3 */ pan(64),
    /*  4 */ delay(64, 64, 64, 64, 0, 0, 19, 1),
    /*  5 */ stackOp(5),
    /*  6 */ delay(64, 64, 64, 64, 0, 0, 20, 1),
    /*  7 */ stackOp(5),
    /*  8 */ output(64, 64),
};

// Chain 10, instruments 10, 11 and 12: two detuned skewed triangles through
// a notch that follows the envelope, modulated by an LFO; aux send only.
constexpr SongUnit CHAIN_10[] = {
    /*  0 */ envelope(96, 88, 88, 96, 112),
    /*  1 */ store(100, 0x0067),                   // slot 103: place 11, slot 4
    /*  2 */ store(86, 0x0068),                    // slot 104: place 11, slot 5
    /*  3 */ oscillator(76, 64, 64, 128, 64, 96, SINE | LFO),
    /*  4 */ store(70, 0x004A),                    // slot 74: place 8, slot 2
    /*  5 */ store(70, 0x0044),                    // slot 68: place 7, slot 5
    /*  6 */ stackOp(1),
    /*  7 */ oscillator(64, 63, 64, 52, 64, 98, TRI),
    /*  8 */ oscillator(64, 65, 64, 52, 64, 97, TRI),
    /*  9 */ stackOp(2),
    /* 10 */ stackOp(3),
    /* 11 */ filter(80, 23, LOW | HIGH),
    /* 12 */ pan(64),
    /* 13 */ output(0, 128),
};

// Chain 14, the global chain: the aux sends through two eight-line
// reverbs, plus the main outputs.
constexpr SongUnit CHAIN_14[] = {
    /*  0 */ accumulate(8),                        // aux pairs
    /*  1 */ delay(40, 128, 125, 64, 0, 0, 1, 8),
    /*  2 */ stackOp(5),
    /*  3 */ delay(40, 128, 125, 64, 0, 0, 9, 8),
    /*  4 */ stackOp(5),
    /*  5 */ accumulate(0),                        // main pairs
    /*  6 */ stackOp(8),
    /*  7 */ output(90, 0),
};

struct ChainTable {
    const SongUnit* units;
    int count;
};

template <std::size_t N>
constexpr ChainTable table(const SongUnit (&units)[N])
{
    return {units, int(N)};
}

// Chains 3 and 4 repeat chain 2, chain 8 repeats 7, chains 11 and 12 repeat
// 10, chain 13 repeats 9.
constexpr ChainTable SONG_CHAINS[CHAIN_COUNT] = {
    table(CHAIN_0), table(CHAIN_1), table(CHAIN_2), table(CHAIN_2), table(CHAIN_2),
    table(CHAIN_5), table(CHAIN_6), table(CHAIN_7), table(CHAIN_7), table(CHAIN_9),
    table(CHAIN_10), table(CHAIN_10), table(CHAIN_10), table(CHAIN_9), table(CHAIN_14),
};

constexpr int commandBytes()
{
    int n = 0;
    for (const ChainTable& c : SONG_CHAINS) n += c.count + 1;
    return n;
}

constexpr int paramBytes()
{
    int n = 0;
    for (const ChainTable& c : SONG_CHAINS)
        for (int u = 0; u < c.count; ++u) n += c.units[u].size;
    return n;
}

static_assert(commandBytes() == COMMAND_STREAM_SIZE);
static_assert(paramBytes() == PARAM_STREAM_SIZE);

constexpr std::array<uint8_t, COMMAND_STREAM_SIZE> buildCommandStream()
{
    std::array<uint8_t, COMMAND_STREAM_SIZE> bytes{};
    int at = 0;
    for (const ChainTable& c : SONG_CHAINS) {
        for (int u = 0; u < c.count; ++u) bytes[at++] = c.units[u].opcode;
        bytes[at++] = OP_END;
    }
    return bytes;
}

constexpr std::array<uint8_t, PARAM_STREAM_SIZE> buildParamStream()
{
    std::array<uint8_t, PARAM_STREAM_SIZE> bytes{};
    int at = 0;
    for (const ChainTable& c : SONG_CHAINS)
        for (int u = 0; u < c.count; ++u)
            for (int b = 0; b < c.units[u].size; ++b) bytes[at++] = c.units[u].bytes[b];
    return bytes;
}

}  // namespace

constinit const std::array<uint8_t, COMMAND_STREAM_SIZE> CommandStream = buildCommandStream();
constinit const std::array<uint8_t, PARAM_STREAM_SIZE> ParamStream = buildParamStream();
