// A voice, a stack and hand-made parameter bytes for running one unit, or
// a small chain, through the same entry points the render uses.
#pragma once

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "interpreter.h"
#include "song/song.h"
#include "synth_state.h"
#include "unit_table.h"

struct UnitRig {
    Voice voices[VOICE_COUNT]{};
    Voice& voice = voices[0];
    SignalStack stack{};
    float scratch[PARAM_SCRATCH_SIZE]{};
    int32_t seed = 1;
    std::array<uint16_t, DELAY_TIMES_COUNT> times = SONG_DELAY_TIMES;
    std::vector<uint8_t> commands;
    std::vector<uint8_t> params;
    ChainRun run{};

    // The tests' delay lines are the first records of the static pool.
    static constexpr int TEST_RECORDS = 10;

    UnitRig()
    {
        voice.note = 60;
        std::memset(synthState.pool.lines, 0, sizeof(DelayLine) * TEST_RECORDS);
        synthState.pool.cursor = 0;
    }

    DelayLine& record(int i) { return synthState.pool.lines[i]; }

    // Every sample starts handing out delay lines from the first record.
    void rewindPool() { synthState.pool.cursor = 0; }

    // Runs the unit of `opcode` once on workspace `place`, reading `bytes`;
    // checks that it consumed exactly those bytes.
    void unit(uint8_t opcode, const std::vector<uint8_t>& bytes, int place = 0)
    {
        params = bytes;
        run = {nullptr, {params.data(), scratch}, &stack, &synthState.pool, times.data(), voices, &seed};
        UnitCall call{voice, voice.workspaces[place], run};
        InterpretTable[opcode](call);
        EXPECT_EQ(params.data() + params.size(), run.params.position) << "opcode " << int(opcode);
    }

    // Runs a unit that pushes one value on an empty stack; returns the value.
    double pushed(uint8_t opcode, const std::vector<uint8_t>& bytes)
    {
        stack.depth = 0;
        unit(opcode, bytes);
        EXPECT_EQ(1, stack.depth);
        return top(stack);
    }

    // Runs the unit with the stack holding exactly `input` and returns the top.
    double step(uint8_t opcode, const std::vector<uint8_t>& bytes, double input)
    {
        stack.depth = 0;
        push(stack, input);
        unit(opcode, bytes);
        return top(stack);
    }

    // Runs a hand-made chain (its commands ended by 0) once on the voice.
    void chain(const std::vector<uint8_t>& chainCommands, const std::vector<uint8_t>& chainParams)
    {
        commands = chainCommands;
        params = chainParams;
        synthState.pool.cursor = 0;
        run = {commands.data(), {params.data(), scratch}, &stack, &synthState.pool, times.data(), voices, &seed};
        runChain(run, voice);
        EXPECT_EQ(commands.data() + commands.size(), run.command);
        EXPECT_EQ(params.data() + params.size(), run.params.position);
    }

    std::vector<double> stackValues() const { return {stack.value, stack.value + stack.depth}; }
};
