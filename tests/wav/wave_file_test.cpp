/*
 * Checks a WAV writer from its header fields to the bytes on disk. A WaveFile is created for a
 * rate, channel count and sample width, given a buffer sized in seconds or in frames, filled a
 * frame at a time, saved and released. Reserving sets the data and RIFF sizes in the header, while
 * appending only moves writePos, so a file's length follows from what was reserved. Reserving and
 * saving return something that is false on success, hence the ASSERT_FALSE around them. The
 * samples live in the record's buffer, so they must be read before the release.
 */
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"
#include "wave_file.h"

namespace {

// One layout with the values expected from it. For 44100 Hz, 2 channels and 32 bits, a frame takes
// 2 * 4 = 8 bytes and a second 44100 * 8 = 352800.
struct LayoutCase {
    int32_t rate;
    int16_t channels;
    int16_t bits;
    float seconds;
    int32_t byteRate;
    uint16_t blockAlign;
    // Byte rate times seconds: 352800 * 121.5 = 42865200.
    int64_t dataSize;
    // Counts single values, not frames: 42865200 bytes / 4 bytes each = 10716300, two for each
    // stereo frame.
    int64_t sampleCount;
};

TEST(WaveFile, HeaderAndSizesForLayouts)
{
    const LayoutCase cases[] = {
        {44100, 2, 32, 121.5f, 352800, 8, 42865200, 10716300},  // the music file
        {44100, 1, 16, 1.0f, 88200, 2, 88200, 44100},
        {44100, 2, 8, 0.5f, 88200, 2, 44100, 44100},
        {8000, 2, 16, 0.25f, 32000, 4, 8000, 4000},
        {22050, 1, 8, 2.0f, 22050, 1, 44100, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
        WaveFile w = createWaveFile(c.rate, c.channels, c.bits);
        EXPECT_EQ(0, std::memcmp(w.header.riffTag, "RIFF", 4));
        EXPECT_EQ(0, std::memcmp(w.header.waveTag, "WAVE", 4));
        EXPECT_EQ(0, std::memcmp(w.header.fmtTag, "fmt ", 4));
        EXPECT_EQ(0, std::memcmp(w.header.dataTag, "data", 4));
        // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, so it is
        // 36 while there is no data.
        EXPECT_EQ(36u, w.header.riffSize);
        EXPECT_EQ(0u, w.header.dataSize);
        EXPECT_EQ(16u, w.header.fmtSize);
        EXPECT_EQ(1, w.header.formatTag);
        EXPECT_EQ(c.byteRate, w.header.byteRate);
        EXPECT_EQ(c.blockAlign, w.header.blockAlign);
        ASSERT_FALSE(reserveWaveData(w, c.seconds));
        EXPECT_EQ(c.dataSize, w.bufferBytes);
        EXPECT_EQ(c.sampleCount, w.sampleCount);
        EXPECT_EQ(0, w.writePos);
        EXPECT_EQ(uint32_t(c.dataSize), w.header.dataSize);
        EXPECT_EQ(uint32_t(c.dataSize + 36), w.header.riffSize);

        TempDir dir;
        ASSERT_FALSE(saveWaveFile(w, dir.file("a.wav").c_str()));
        EXPECT_EQ(44 + c.dataSize, fileSize(dir.file("a.wav")));
        releaseWaveData(w);
    }
}

// Appends one mono frame and returns the bytes it stored.
std::vector<uint8_t> encodeOne(int16_t bits, float s)
{
    WaveFile w = createWaveFile(44100, 1, bits);
    // One second is far more than the single frame needs; writePos then tells how many bytes that
    // frame took.
    EXPECT_FALSE(reserveWaveData(w, 1.0f));
    appendWaveFrame(w, &s);
    std::vector<uint8_t> bytes(w.samples, w.samples + w.writePos);
    releaseWaveData(w);
    return bytes;
}

// Joins the bytes least significant first, then shifts the value to the top of 64 bits and back
// down to spread its sign. The bytes 01 80 give 0x8001, which a shift of 48 turns into -32767. It
// needs one to eight bytes, as an empty vector would mean a shift by 64.
int64_t asSigned(const std::vector<uint8_t>& b)
{
    uint64_t v = 0;
    for (size_t i = 0; i < b.size(); ++i) v |= uint64_t(b[i]) << (8 * i);
    int shift = int(64 - 8 * b.size());
    return int64_t(v << shift) >> shift;
}

TEST(WaveFile, EncodingsTruncateTowardZero)
{
    // Full scale is the largest positive value, so -1 gives -32767 and not -32768. Half scale
    // shows the truncation: 0.5 * 32767 = 16383.5 is stored as 16383, and -0.5 at 32 bits as
    // -1073741823, where rounding down would give -1073741824. A float cannot hold 2147483647
    // exactly, so the 32-bit cases also catch scaling done in single precision.
    struct { int16_t bits; float s; int64_t stored; } cases[] = {
        {32, 1.0f, 2147483647}, {32, -1.0f, -2147483647},
        {32, 0.5f, 1073741823}, {32, -0.5f, -1073741823},
        {16, 1.0f, 32767}, {16, -1.0f, -32767}, {16, 0.5f, 16383},
    };
    for (const auto& c : cases) {
        auto bytes = encodeOne(c.bits, c.s);
        ASSERT_EQ(size_t(c.bits / 8), bytes.size());
        EXPECT_EQ(c.stored, asSigned(bytes)) << c.bits << " bits, s = " << c.s;
    }
    // 8 bits is unsigned, offset so that silence is 127.
    EXPECT_EQ(std::vector<uint8_t>{0}, encodeOne(8, -1.0f));
    // The values fit s * 127 + 127, so full scale ends at 254 and 255 is not reached.
    EXPECT_EQ(std::vector<uint8_t>{127}, encodeOne(8, 0.0f));
    EXPECT_EQ(std::vector<uint8_t>{254}, encodeOne(8, 1.0f));
    // Least significant byte first, whatever the host.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x3F}), encodeOne(16, 0.5f));
    // Any other width appends nothing.
    EXPECT_TRUE(encodeOne(24, 0.5f).empty());
}

TEST(WaveFile, ShortSaveByteByByteAndRecordUnchanged)
{
    WaveFile w = createWaveFile(1000, 2, 16);
    ASSERT_FALSE(reserveWaveData(w, 0.002f));   // 2 frames, 8 bytes
    const float frames[2][2] = {{0.5f, -0.5f}, {1.0f, -1.0f}};
    appendWaveFrame(w, frames[0]);
    appendWaveFrame(w, frames[1]);
    // A shallow copy: both records point to the same samples, so only w is released.
    WaveFile before = w;

    TempDir dir;
    const std::string path = dir.file("short.wav");
    ASSERT_FALSE(saveWaveFile(w, path.c_str()));
    // Saving must leave the header in memory as it was, even if its fields are converted to
    // little-endian for the file.
    EXPECT_EQ(0, std::memcmp(&before, &w, sizeof(WaveFile)));

    // The fields in order: RIFF size 44 = 36 + 8, format size 16, format 1, 2 channels, rate 1000
    // (03e8), byte rate 4000 (0fa0), 4 bytes a frame, 16 bits, 8 data bytes. The samples are
    // 16383, -16383, 32767 and -32767. Lengths are given because the strings hold zero bytes.
    const std::string expected = std::string("RIFF") + std::string("\x2c\0\0\0", 4) + "WAVE" + "fmt " +
        std::string("\x10\0\0\0", 4) + std::string("\x01\0", 2) + std::string("\x02\0", 2) +
        std::string("\xe8\x03\0\0", 4) + std::string("\xa0\x0f\0\0", 4) + std::string("\x04\0", 2) +
        std::string("\x10\0", 2) + "data" + std::string("\x08\0\0\0", 4) +
        std::string("\xff\x3f\x01\xc0\xff\x7f\x01\x80", 8);
    EXPECT_EQ(expected, readWholeFile(path));
    releaseWaveData(w);
}

TEST(WaveFile, SaveWritesWholeBufferEvenWhenPartlyFilled)
{
    WaveFile w = createWaveFile(1000, 1, 8);
    ASSERT_FALSE(reserveWaveData(w, 0.25f));   // 250 bytes
    float s = 0.0f;
    appendWaveFrame(w, &s);
    TempDir dir;
    ASSERT_FALSE(saveWaveFile(w, dir.file("p.wav").c_str()));
    // One byte was appended, yet all 250 reserved bytes follow the header: the reservation decides
    // the length, not writePos.
    EXPECT_EQ(44 + 250, fileSize(dir.file("p.wav")));
    releaseWaveData(w);
}

TEST(WaveFile, ByteOrderHelpers)
{
    uint8_t field[4] = {1, 2, 3, 4};
    reverseBytes(4, field);
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}), std::vector<uint8_t>(field, field + 4));
    uint32_t value = 0x11223344;
    // A single conversion may or may not swap, depending on the host, so only the pair has a
    // result that can be checked everywhere.
    convertFieldByteOrder(4, &value);
    convertFieldByteOrder(4, &value);
    EXPECT_EQ(0x11223344u, value);   // twice restores the field on any host
    uint16_t probe = 1;
    // A big-endian host stores the 1 in the second byte, which leaves the first one zero.
    EXPECT_EQ(hostIsBigEndian(), reinterpret_cast<uint8_t*>(&probe)[0] == 0);
}

TEST(WaveFile, ReplacesAnExistingFileAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string path = dir.file("x.wav");
    {
        // The old text is longer than the 45 bytes to come, so a file overwritten in place without
        // being cut would show in its size.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("old contents that are longer than the new file will be, by a good margin", f);
        std::fclose(f);
    }
    WaveFile w = createWaveFile(1000, 1, 8);
    ASSERT_FALSE(reserveWaveData(w, 0.001f));
    float s = 0.0f;
    appendWaveFrame(w, &s);
    ASSERT_FALSE(saveWaveFile(w, path.c_str()));
    releaseWaveData(w);
    // 1000 Hz for 0.001 seconds is one frame of one byte, after the 44 of the header.
    EXPECT_EQ(45, fileSize(path));
    // Only the file itself is in the folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) { (void)e; ++entries; }
    EXPECT_EQ(1, entries);
}

TEST(WaveFile, ReserveByFramesHoldsExactlyThoseFrames)
{
    // The second row is the 121.5 second layout from above given in frames, 44100 * 121.5 =
    // 5358150, and must come to the same sizes. Zero frames is a valid request that leaves a RIFF
    // size of 36.
    struct { int32_t rate; int16_t channels; int16_t bits; int64_t frames; int64_t dataSize; int64_t sampleCount; } cases[] = {
        {44100, 2, 16, 4509123, 18036492, 9018246},   // a length that is no whole number of seconds
        {44100, 2, 32, 5358150, 42865200, 10716300},
        {1000, 1, 8, 3, 3, 3},
        {8000, 2, 16, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.channels << " x " << c.bits << " bits");
        WaveFile w = createWaveFile(c.rate, c.channels, c.bits);
        ASSERT_FALSE(reserveWaveFrames(w, c.frames));
        EXPECT_EQ(c.dataSize, w.bufferBytes);
        EXPECT_EQ(c.sampleCount, w.sampleCount);
        EXPECT_EQ(0, w.writePos);
        EXPECT_EQ(uint32_t(c.dataSize), w.header.dataSize);
        EXPECT_EQ(uint32_t(c.dataSize + 36), w.header.riffSize);
        releaseWaveData(w);
    }
}

// The writer prints nothing: the "." the capture shows for a saved file is
// the capture's own.
TEST(WaveFile, SaveWritesTheFileAndPrintsNothing)
{
    WaveFile w = createWaveFile(1000, 2, 16);
    ASSERT_FALSE(reserveWaveFrames(w, 1));
    const float frame[2] = {0.5f, -0.5f};
    appendWaveFrame(w, frame);
    TempDir dir;

    // The capture starts right before the save, so the output checked is that of the save alone.
    testing::internal::CaptureStdout();
    ASSERT_FALSE(saveWaveFile(w, dir.file("quiet.wav").c_str()));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(48, fileSize(dir.file("quiet.wav")));
    releaseWaveData(w);
}

// Released once the file is saved and again on the program's way out (or
// never reserved at all): the buffer is freed once.
TEST(WaveFile, ReleasingAgainFreesNothingMore)
{
    WaveFile w = createWaveFile(1000, 2, 16);
    // Nothing has been reserved yet; this release must do no harm and leave the record fit for the
    // reservation that follows.
    releaseWaveData(w);
    ASSERT_FALSE(reserveWaveFrames(w, 4));
    releaseWaveData(w);
    // The pointer has to be cleared here: left as it was, the next release would free the same
    // block twice.
    EXPECT_EQ(nullptr, w.samples);
    releaseWaveData(w);
    EXPECT_EQ(nullptr, w.samples);
}

}  // namespace
