// Routing units: stack tables, stores and their timing, load, pan, output
// and accumulate.
#include "routing.h"
#include "unit_rig.h"

namespace {

// Stacks are written bottom first; the tables list them top first.
TEST(StackOp, StackTables)
{
    // The 7 at the bottom takes part in none of the operations, so one that reaches too deep shows
    // up at once. In the pair cases 1 is on top: adding gives 1 + 10 = 11 on top and 2 + 20 = 22
    // below it, multiplying gives 10 and 40.
    struct Case {
        unsigned code;
        std::vector<double> before, after;   // bottom first
    };
    const Case cases[] = {
        {STACK_DROP, {7, 3}, {7}},
        {STACK_ADD, {7, 2, 3}, {7, 5}},
        {STACK_MUL, {7, 2, 3}, {7, 6}},
        {STACK_DUP, {7, 3}, {7, 3, 3}},
        {STACK_SWAP, {7, 2, 3}, {7, 3, 2}},
        {STACK_ADD_KEEP, {7, 2, 3}, {7, 2, 5}},
        {STACK_MUL_KEEP, {7, 2, 3}, {7, 2, 6}},
        {STACK_ADD_PAIR, {7, 20, 10, 2, 1}, {7, 22, 11}},    // (1, 2, 10, 20) from the top
        {STACK_MUL_PAIR, {7, 20, 10, 2, 1}, {7, 40, 10}},
        {200, {7, 20, 10, 2, 1}, {7, 40, 10}},              // unknown codes multiply pairs
        {STACK_PUSH_NOTE, {7}, {7, 60 / 128.0}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps one case's values off the next one's stack. No note is set
        // here: the 60 of the last case is the note the rig's voice starts with.
        UnitRig rig;
        for (double v : c.before) push(rig.stack, v);
        rig.unit(OP_STACK_OP, {uint8_t(c.code)});
        EXPECT_EQ(c.after, rig.stackValues()) << c.code;
    }
}

TEST(StackOp, PushNoteOfTheGlobalVoice)
{
    UnitRig rig;
    rig.voice.note = GLOBAL_VOICE_NOTE;
    rig.unit(OP_STACK_OP, {STACK_PUSH_NOTE});
    // 0.109375 is exactly 14 / 128, so plain equality holds without a tolerance.
    EXPECT_EQ(0.109375, top(rig.stack));
}

TEST(StackOp, PairsOfOpsThatUndoEachOther)
{
    // The two values differ, so a single swap would show as {-2.5, 1.5} and a missing drop as a
    // third value.
    for (auto ops : {std::vector<uint8_t>{STACK_DUP, STACK_DROP}, std::vector<uint8_t>{STACK_SWAP, STACK_SWAP}}) {
        UnitRig rig;
        push(rig.stack, 1.5);
        push(rig.stack, -2.5);
        for (uint8_t op : ops) rig.unit(OP_STACK_OP, {op});
        EXPECT_EQ((std::vector<double>{1.5, -2.5}), rig.stackValues());
    }
}

TEST(Store, AmountScalesTheTopAndBitsChooseAddAndPop)
{
    // The amount scales by (amount - 64) / 64: 96 gives 0.5, so 0.75 is stored as 0.375; 0 gives
    // -1, so an adding Store turns 9.0 into 8.25. Starting from 9.0 tells adding from replacing.
    struct Case {
        uint8_t amount;
        uint16_t word;
        float slotBefore, slotAfter;
        int depthAfter;
    };
    // Target voice slot 21: workspace 2, slot 3. The top value is 0.75.
    const Case cases[] = {
        {128, 21, 9.0f, 0.75f, 1},
        {0, 21, 9.0f, -0.75f, 1},
        {64, 21, 9.0f, 0.0f, 1},
        {96, 21 | STORE_POP, 9.0f, 0.375f, 0},
        {128, 21 | STORE_ADD, 9.0f, 9.75f, 1},
        {0, 21 | STORE_ADD | STORE_POP, 9.0f, 8.25f, 0},
    };
    for (const Case& c : cases) {
        UnitRig rig;
        // Addresses count nine slots to a workspace: 21 = 2 * 9 + 3.
        rig.voice.workspaces[2].slot[3] = c.slotBefore;
        push(rig.stack, 0.75);
        // The word goes low byte first, which puts the add and pop bits in the last byte.
        rig.unit(OP_STORE, {c.amount, uint8_t(c.word & 0xFF), uint8_t(c.word >> 8)});
        EXPECT_EQ(c.slotAfter, rig.voice.workspaces[2].slot[3]) << int(c.amount) << " " << c.word;
        EXPECT_EQ(c.depthAfter, rig.stack.depth);
        // A Store that does not pop must leave the unscaled value on top. After a pop the stack is
        // empty, so there is no top to read.
        if (c.depthAfter == 1) {
            EXPECT_EQ(0.75, top(rig.stack));
        }
    }
}

TEST(Store, AddingStoresAccumulateOverSamples)
{
    UnitRig rig;
    push(rig.stack, 0.5);
    for (int n = 1; n <= 4; ++n) {
        // Without the pop bit the 0.5 stays on the stack for the next call, and the slot carries
        // its sum along: 0.5, 1.0, 1.5, 2.0.
        rig.unit(OP_STORE, {128, 40, STORE_ADD >> 8});
        EXPECT_EQ(0.5f * float(n), voiceSlot(rig.voice, 40));
    }
}

// Load (place 0) of its slot 0, then a Store of 1.0 into it: the Load sees
// the stored value only on the next sample. A Store into a later unit is
// seen in the same sample.
TEST(Store, EarlierUnitsSeeAStoreOneSampleLater)
{
    UnitRig rig;
    const std::vector<uint8_t> backward = {OP_LOAD, OP_LOAD, OP_STORE, OP_END};
    // Byte 64 makes the first Load push its slot alone. Byte 128 makes the second push 1.0, which
    // the Store takes off and puts into slot 0.
    const std::vector<uint8_t> backwardParams = {64, 128, 128, 0x00, 0x80};   // store slot 0, pop
    rig.chain(backward, backwardParams);
    EXPECT_EQ((std::vector<double>{0.0}), rig.stackValues());
    // Stack and slots carry over from the first sample, so the 1.0 now read from slot 0 lies above
    // the earlier 0.0.
    rig.chain(backward, backwardParams);
    EXPECT_EQ((std::vector<double>{0.0, 1.0}), rig.stackValues());

    UnitRig forward;
    forward.chain({OP_LOAD, OP_STORE, OP_LOAD, OP_END}, {128, 128, 18, 0x80, 64});   // store slot 18 (place 2)
    EXPECT_EQ((std::vector<double>{1.0}), forward.stackValues());
}

TEST(Load, ConstantFromItsByte)
{
    // The value pushed is (byte - 64) / 64 plus the slot: byte 96 with 0.25 gives 0.5 + 0.25 =
    // 0.75.
    struct Case {
        uint8_t byte;
        float slot;
        double pushed;
    };
    for (const Case& c : {Case{64, 0, 0.0}, Case{0, 0, -1.0}, Case{128, 0, 1.0}, Case{96, 0.25f, 0.75}}) {
        UnitRig rig;
        rig.voice.workspaces[0].slot[0] = c.slot;
        rig.unit(OP_LOAD, {c.byte});
        EXPECT_EQ(c.pushed, top(rig.stack)) << int(c.byte);
    }
}

TEST(Pan, LinearLawLeftOnTop)
{
    // The right share is byte / 128 plus the slot, the left share what remains up to 1: byte 32
    // with 0.5 gives 0.25 + 0.5 = 0.75 right and 0.25 left.
    struct Case {
        uint8_t byte;
        float slot;
        std::vector<double> after;   // right, then left on top
    };
    for (const Case& c : {Case{64, 0, {0.5, 0.5}}, Case{0, 0, {0.0, 1.0}}, Case{128, 0, {1.0, 0.0}},
                          Case{32, 0.5f, {0.75, 0.25}}}) {
        UnitRig rig;
        rig.voice.workspaces[0].slot[0] = c.slot;
        push(rig.stack, 1.0);
        rig.unit(OP_PAN, {c.byte});
        EXPECT_EQ(c.after, rig.stackValues()) << int(c.byte);
    }
}

TEST(Output, WritesAuxThenMainPairsAndPopsThePair)
{
    UnitRig rig;
    push(rig.stack, -0.5);   // right
    push(rig.stack, 0.25);   // left
    rig.voice.workspaces[0].slot[0] = 0.5f;   // aux gain input
    // Bytes and input bring both gains to 1, so each output pair equals the popped one, left at
    // index 0.
    rig.unit(OP_OUTPUT, {128, 64});
    EXPECT_EQ(0, rig.stack.depth);
    EXPECT_EQ(0.25f, rig.voice.auxOut[0]);
    EXPECT_EQ(-0.5f, rig.voice.auxOut[1]);
    EXPECT_EQ(0.25f, rig.voice.mainOut[0]);
    EXPECT_EQ(-0.5f, rig.voice.mainOut[1]);

    push(rig.stack, -0.5);
    push(rig.stack, 0.25);
    // The slot keeps its value between runs, so it is cleared to bring the gain to 0. The outputs
    // must then be overwritten with zeros, not left as they were.
    rig.voice.workspaces[0].slot[0] = 0.0f;
    rig.unit(OP_OUTPUT, {0, 0});
    EXPECT_EQ(0, rig.stack.depth);
    for (float v : {rig.voice.auxOut[0], rig.voice.auxOut[1], rig.voice.mainOut[0], rig.voice.mainOut[1]})
        EXPECT_EQ(0.0f, v);
}

TEST(Accumulate, SumsThePairOfTheTwentyEightInstrumentVoices)
{
    UnitRig rig;
    rig.voices[5].mainOut[0] = 0.25f;
    rig.voices[5].mainOut[1] = -0.5f;
    rig.voices[GLOBAL_VOICE].mainOut[0] = 100.0f;   // the GlobalVoice is not summed
    rig.unit(OP_ACCUMULATE, {ACCUMULATE_MAIN});
    EXPECT_EQ((std::vector<double>{-0.5, 0.25}), rig.stackValues());

    // Voices 0 and 27 are the two ends of the summed range: 0.5 + 0.125 = 0.625 on the left. The
    // first pair stays underneath, as Accumulate pops nothing.
    rig.voices[0].auxOut[0] = 0.5f;
    rig.voices[27].auxOut[0] = 0.125f;
    rig.voices[27].auxOut[1] = 1.0f;
    rig.unit(OP_ACCUMULATE, {ACCUMULATE_AUX});
    EXPECT_EQ((std::vector<double>{-0.5, 0.25, 1.0, 0.625}), rig.stackValues());
}

}  // namespace
