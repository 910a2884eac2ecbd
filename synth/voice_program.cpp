#include "voice_program.h"

#include <algorithm>

#include "silent_program.h"
#include "synth_state.h"
#include "unit_table.h"

VoiceProgram programs[VOICE_COUNT];

namespace {

bool isNoise(const Instruction& ins)
{
    return ins.opcode == OP_OSCILLATOR && (ins.oscillator.flags & OSC_NOISE) &&
           !(ins.oscillator.flags & (OSC_SINE | OSC_TRIANGLE | OSC_PULSE));
}

// Gives each Store into a later unit a track that the target reads sample by
// sample, and each noise Oscillator a row of draws; decides whether the
// chain runs sample by sample (voice_program.h says when).
void planBlockRuns(VoiceProgram& program, int unitCount, bool instrument)
{
    // A block run learns from the chain's first Envelope when an instrument
    // voice falls silent.
    program.perSample = instrument && (unitCount == 0 || program.units[0].opcode != OP_ENVELOPE);
    int tracks = 0;
    int trackedSlot[MAX_TRACKS];
    for (int place = 0; place < unitCount; ++place) {
        Instruction& ins = program.units[place];
        if (isNoise(ins)) {
            if (program.noiseUnits == MAX_NOISE_UNITS)
                program.perSample = true;
            else
                ins.oscillator.noiseBlock = program.noise[program.noiseUnits++];
        }
        if (ins.opcode != OP_STORE) continue;
        int slot = int(ins.store.word & STORE_SLOT_MASK);
        int target = slot / WORKSPACE_SLOTS;
        bool repeated = std::find(trackedSlot, trackedSlot + tracks, slot) != trackedSlot + tracks;
        if (target <= place || (ins.store.word & STORE_ADD) || repeated || tracks == MAX_TRACKS ||
            (target < unitCount && program.units[target].trackCount == MAX_SLOT_TRACKS)) {
            program.perSample = true;
            continue;
        }
        trackedSlot[tracks] = slot;
        ins.store.track = program.tracks[tracks++];
        if (target < unitCount) {
            Instruction& reader = program.units[target];
            reader.tracks[reader.trackCount++] = {slot % WORKSPACE_SLOTS, ins.store.track};
        }
    }
    if (program.perSample)
        for (int place = 0; place < unitCount; ++place) program.units[place].trackCount = 0;
}

void decodeChain(ChainRun& run, Voice& voice, VoiceProgram& program, bool instrument)
{
    program.silence = Silence::SOUNDING;
    program.runSilentProgram = false;
    program.noiseUnits = 0;
    int place = 0;
    while (decodeUnit(run, voice, place, program.units[place]) != OP_END) ++place;
    planBlockRuns(program, place, instrument);
    program.hasSilentProgram = buildSilentProgram(program.units, program.silent);
}

}  // namespace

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
            decodeChain(run, synthState.voices[v], programs[v], true);
        }
    }
    decodeChain(run, synthState.voices[GLOBAL_VOICE], programs[GLOBAL_VOICE], false);
    programs[GLOBAL_VOICE].units[0].firstUnit = false;    // the GlobalVoice never falls silent
    return synthState.pool.cursor;
}

Plan silencePlan(const Voice& voice, VoiceProgram& program)
{
    if (voice.note != 0) {
        program.silence = Silence::SOUNDING;
        return Plan::FULL;
    }
    if (program.silence == Silence::SOUNDING) return Plan::FULL;
    if (program.silence == Silence::RAN_SILENT) {
        program.silence = Silence::DECIDED;
        program.runSilentProgram = program.hasSilentProgram && workspaceSlotsFinite(voice);
    }
    if (!program.runSilentProgram) return Plan::FULL;
    return program.silent[0].block ? Plan::SILENT : Plan::SKIP;
}
