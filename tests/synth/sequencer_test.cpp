// The sequencer's row events, on hand-made patterns and on the song.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "sequencer.h"

namespace {

// A song whose tracks all play pattern 0 except where a test sets a slot.
struct TestSong {
    // Two patterns filled with 1, the hold byte, so rows that a test leaves alone change nothing.
    std::vector<uint8_t> patterns = std::vector<uint8_t>(2 * PATTERN_SIZE, 1);
    std::vector<uint8_t> lists = std::vector<uint8_t>(INSTRUMENT_COUNT * PATTERN_SLOTS, 0);
    Voice voices[INSTRUMENT_VOICES]{};
    int32_t voiceSelect[INSTRUMENT_COUNT]{};

    // The given rows overwrite the start of pattern 0 and must fit into the two patterns.
    explicit TestSong(std::vector<uint8_t> rows) { std::copy(rows.begin(), rows.end(), patterns.begin()); }
    // The Song is given pointers into these vectors, so it must not be used after this object is
    // gone or a vector has been resized.
    Song song() const { return {nullptr, nullptr, patterns.data(), lists.data()}; }
    void play(int instrument, int tick) { playRow(song(), voices, voiceSelect, instrument, tick); }
    Voice& voice(int instrument, int k) { return voices[instrument * VOICES_PER_INSTRUMENT + k]; }
};

TEST(Sequencer, HoldOnAnInstrumentThatNeverPlayedChangesNothing)
{
    TestSong s({1});
    s.play(3, 0);
    EXPECT_EQ(0, s.voice(3, 0).releaseCount);
    EXPECT_EQ(0, s.voice(3, 1).releaseCount);
    EXPECT_EQ(0, s.voice(3, 0).note);
    EXPECT_EQ(0, s.voiceSelect[3]);
}

TEST(Sequencer, ReleaseBytesRaiseBothCountersAndStartNothing)
{
    // 0 and the bytes from 128 to 255 are releases, tried here at both ends of the upper range and
    // inside it. The counters rise even on voices without a note, and the next voice to play stays
    // the same.
    for (uint8_t release : {uint8_t(0), uint8_t(128), uint8_t(200), uint8_t(255)}) {
        TestSong s({release});
        s.play(3, 0);
        EXPECT_EQ(1, s.voice(3, 0).releaseCount) << int(release);
        EXPECT_EQ(1, s.voice(3, 1).releaseCount);
        EXPECT_EQ(0, s.voice(3, 0).note);
        EXPECT_EQ(0, s.voice(3, 1).note);
        EXPECT_EQ(0, s.voiceSelect[3]);
    }
}

TEST(Sequencer, NotesTakeTheVoicesInTurn)
{
    TestSong s({60, 62, 64, 1});
    // A note goes to the voice named by voiceSelect, whose counter ends at 0, while the other
    // voice counts one more release. voiceSelect then names that other voice for the next note.
    s.play(2, 0);
    EXPECT_EQ(60, s.voice(2, 0).note);
    EXPECT_EQ(0, s.voice(2, 0).releaseCount);
    EXPECT_EQ(1, s.voice(2, 1).releaseCount);
    EXPECT_EQ(1, s.voiceSelect[2]);

    // The second note releases the first, which keeps its note.
    s.voice(2, 0).workspaces[4].slot[7] = 0.5f;
    // A release must leave the workspaces alone so that the note can fade from where it stands.
    // The 0.5 is a mark that shows this now, and shows the reset when the third note arrives.
    s.play(2, 1);
    EXPECT_EQ(62, s.voice(2, 1).note);
    EXPECT_EQ(0, s.voice(2, 1).releaseCount);
    EXPECT_EQ(60, s.voice(2, 0).note);
    EXPECT_EQ(1, s.voice(2, 0).releaseCount);
    EXPECT_EQ(0.5f, s.voice(2, 0).workspaces[4].slot[7]);
    EXPECT_EQ(0, s.voiceSelect[2]);

    // The third note cuts the first: its voice starts from zero; its outputs stay.
    s.voice(2, 0).mainOut[1] = 0.25f;
    // voiceSelect is back at 0, so this note lands on the voice that is still fading. Its counter
    // falls from 1 to 0 and its marked slot is cleared.
    s.play(2, 2);
    Voice& cut = s.voice(2, 0);
    EXPECT_EQ(64, cut.note);
    EXPECT_EQ(0, cut.releaseCount);
    for (const UnitWorkspace& ws : cut.workspaces)
        for (float slot : ws.slot) ASSERT_EQ(0.0f, slot);
    EXPECT_EQ(0.25f, cut.mainOut[1]);
    EXPECT_EQ(1, s.voice(2, 1).releaseCount);

    // A hold row changes nothing.
    s.play(2, 3);
    EXPECT_EQ(0, s.voice(2, 0).releaseCount);
    EXPECT_EQ(1, s.voice(2, 1).releaseCount);
}

TEST(Sequencer, NoteNumbersAreStoredUnchanged)
{
    // 2 and 127 are the ends of the note range: 0 releases, 1 holds, and 128 releases again.
    for (uint8_t note : {uint8_t(2), uint8_t(60), uint8_t(127)}) {
        TestSong s({note});
        s.play(0, 0);
        EXPECT_EQ(note, s.voice(0, 0).note);
    }
}

TEST(Sequencer, TheLastTickReadsSlot38Row15)
{
    TestSong s({1});
    // This is the only note in the two patterns, and only slot 38 of track 13 points to its
    // pattern, so a read one row or slot off meets a hold. With 16 rows to a pattern, the tick is
    // 38 * 16 + 15 = 623.
    s.patterns[PATTERN_SIZE + 15] = 77;                 // pattern 1, row 15
    s.lists[13 * PATTERN_SLOTS + 38] = 1;
    s.play(13, TICK_COUNT - 1);
    EXPECT_EQ(77, s.voice(13, 0).note);
}

// The song's own tracks.
struct SongRows : ::testing::Test {
    Voice voices[INSTRUMENT_VOICES]{};
    int32_t voiceSelect[INSTRUMENT_COUNT]{};
    // The first tick not yet played, for each instrument. Rows raise counters and switch voices,
    // so playing one twice or out of order would spoil the later checks.
    int nextTick[INSTRUMENT_COUNT]{};

    // Plays the instrument's rows from where it stands up to lastTick.
    void playUpTo(int instrument, int lastTick)
    {
        // t refers to the array entry itself, so the position lasts from call to call, and a
        // lastTick already passed plays nothing.
        for (int& t = nextTick[instrument]; t <= lastTick; ++t) playRow(mirasynthSong, voices, voiceSelect, instrument, t);
    }
    Voice& voice(int instrument, int k) { return voices[instrument * VOICES_PER_INSTRUMENT + k]; }
};

TEST_F(SongRows, TracksSevenAndTenStartNote48AtTickZero)
{
    for (int i = 0; i < INSTRUMENT_COUNT; ++i) playUpTo(i, 0);
    for (int i = 0; i < INSTRUMENT_COUNT; ++i)
        EXPECT_EQ(i == 7 || i == 10 ? 48 : 0, voice(i, 0).note) << "instrument " << i;
}

TEST_F(SongRows, TrackEightStartsNote75AtTick15)
{
    playUpTo(8, 14);
    EXPECT_EQ(0, voice(8, 0).note);
    playUpTo(8, 15);
    EXPECT_EQ(75, voice(8, 0).note);
}

TEST_F(SongRows, TrackFiveCutsItsFirstNoteWithTheThirdInSlot13)
{
    playUpTo(5, 207);
    // Read before the row is played, voiceSelect names the voice the coming note will take; 1 -
    // first is then the other one.
    int first = voiceSelect[5];
    playUpTo(5, 208);                                   // slot 13, row 0
    EXPECT_EQ(60, voice(5, first).note);
    playUpTo(5, 211);                                   // row 3
    EXPECT_EQ(48, voice(5, 1 - first).note);
    EXPECT_EQ(1, voice(5, first).releaseCount);
    // The release raises the counters but does not switch voices, so the next note still goes to
    // the voice that played first.
    playUpTo(5, 212);                                   // row 4: a release
    voice(5, first).workspaces[0].slot[1] = 0.5f;       // the first note still fading out
    EXPECT_EQ(60, voice(5, first).note);
    playUpTo(5, 213);                                   // row 5
    EXPECT_EQ(48, voice(5, first).note);
    EXPECT_EQ(0, voice(5, first).releaseCount);
    EXPECT_EQ(0.0f, voice(5, first).workspaces[0].slot[1]);
}

TEST_F(SongRows, TrackTwelveReleases69AndStarts63OnItsOtherVoice)
{
    // Tick 47 is the last row of slot 2 (2 * 16 + 15), 48 the first of slot 3 and 64 the first of
    // slot 4.
    playUpTo(12, 47);
    EXPECT_EQ(69, voice(12, 0).note);                   // slot 2
    EXPECT_EQ(0, voice(12, 0).releaseCount);
    playUpTo(12, 48);                                   // slot 3: pattern 0
    EXPECT_EQ(1, voice(12, 0).releaseCount);
    playUpTo(12, 64);                                   // slot 4: pattern 14
    EXPECT_EQ(63, voice(12, 1).note);
    EXPECT_EQ(0, voice(12, 1).releaseCount);
    // How far the counter has risen depends on the rows between the two slots, so the test asks
    // only that the voice is still released.
    EXPECT_GT(voice(12, 0).releaseCount, 0);
}

}  // namespace
