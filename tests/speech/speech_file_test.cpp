// The speech file mirasynth-speech writes. SpeechRender renders the script
// once into SPEECH_RENDER_DIR; the SpeechFile tests read what it wrote (ctest
// runs SpeechRender first as their fixture; run alone, this program runs its
// tests in the order they appear here).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string renderDir = SPEECH_RENDER_DIR;
const std::string speechFile = renderDir + "/windows_gender_identification.wav";

constexpr int64_t RATE = 44100;

TEST(SpeechRender, WritesTheSpeechFileBetweenItsTwoMessages)
{
    std::filesystem::remove_all(renderDir);
    std::filesystem::create_directories(renderDir);
    // An old file of the same name, to be replaced.
    std::ofstream(speechFile) << "an old file";

    ProgramOptions opts;
    opts.workDir = renderDir;
    ProgramRun run = runProgram(builtProgram("mirasynth-speech"), {}, opts);
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("SAPI rendering! Please wait..\nSAPI rendering is done!\n", run.out);

    EXPECT_EQ("RIFF", readWholeFile(speechFile).substr(0, 4));
    // Only the file itself: no temporary left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(renderDir)) { (void)e; ++entries; }
    EXPECT_EQ(1, entries);
}

uint32_t u32At(const std::string& b, size_t off)
{
    return uint32_t(uint8_t(b[off])) | uint32_t(uint8_t(b[off + 1])) << 8 |
           uint32_t(uint8_t(b[off + 2])) << 16 | uint32_t(uint8_t(b[off + 3])) << 24;
}

uint16_t u16At(const std::string& b, size_t off)
{
    return uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8);
}

// The rendered file, read once per test program.
class SpeechFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bytes = new std::string(readWholeFile(speechFile));
        left = new std::vector<int16_t>;
        right = new std::vector<int16_t>;
        for (size_t off = 44; off + 4 <= bytes->size(); off += 4) {
            left->push_back(int16_t(u16At(*bytes, off)));
            right->push_back(int16_t(u16At(*bytes, off + 2)));
        }
    }
    static void TearDownTestSuite()
    {
        delete bytes;
        delete left;
        delete right;
    }
    void SetUp() override
    {
        ASSERT_GT(bytes->size(), 44u) << speechFile << " is missing: SpeechRender writes it";
    }

    static std::string* bytes;
    static std::vector<int16_t>* left;
    static std::vector<int16_t>* right;
};

std::string* SpeechFile::bytes = nullptr;
std::vector<int16_t>* SpeechFile::left = nullptr;
std::vector<int16_t>* SpeechFile::right = nullptr;

TEST_F(SpeechFile, IsSixteenBitStereoPcmAt44100Hz)
{
    const std::string& b = *bytes;
    EXPECT_EQ("RIFF", b.substr(0, 4));
    EXPECT_EQ(b.size() - 8, u32At(b, 4));
    EXPECT_EQ("WAVEfmt ", b.substr(8, 8));
    EXPECT_EQ(16u, u32At(b, 16));
    EXPECT_EQ(1, u16At(b, 20));          // PCM
    EXPECT_EQ(2, u16At(b, 22));          // channels
    EXPECT_EQ(44100u, u32At(b, 24));
    EXPECT_EQ(176400u, u32At(b, 28));    // bytes per second
    EXPECT_EQ(4, u16At(b, 32));          // block align
    EXPECT_EQ(16, u16At(b, 34));         // bits per sample
    EXPECT_EQ("data", b.substr(36, 4));
    EXPECT_EQ(b.size() - 44, u32At(b, 40));
    EXPECT_EQ(0u, (b.size() - 44) % 4);
}

TEST_F(SpeechFile, BothChannelsAreEqual)
{
    EXPECT_TRUE(*left == *right);
}

TEST_F(SpeechFile, LastsAtLeastTheScriptsSilences)
{
    // The script's silences add up to 100.3 s.
    EXPECT_GE(int64_t(left->size()), 100300 * RATE / 1000);
}

TEST_F(SpeechFile, SpeechStartsAfter85SecondsOfSilence)
{
    auto firstSound = std::find_if(left->begin(), left->end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(left->end(), firstSound);
    const int64_t first = firstSound - left->begin();
    EXPECT_GE(first, 85 * RATE);
    EXPECT_LT(first, 86 * RATE);
}

// Stretches of digital silence longer than half a second: longer than any
// pause the engine makes within a text (about 0.3 s), shorter than the
// script's shortest silence.
struct Stretch {
    int64_t start, end;
    int64_t length() const { return end - start; }
};

std::vector<Stretch> longSilences(const std::vector<int16_t>& samples)
{
    std::vector<Stretch> found;
    int64_t start = 0;
    const int64_t n = int64_t(samples.size());
    for (int64_t i = 0; i <= n; ++i) {
        if (i < n && samples[size_t(i)] == 0) continue;
        if (i - start > RATE / 2) found.push_back({start, i});
        start = i + 1;
    }
    return found;
}

TEST_F(SpeechFile, FourSpokenPartsBetweenTheScriptsSilences)
{
    // Before the first words 30 + 55 s, then 700 ms, 1600 ms, 3000 ms and at
    // the end 10000 ms; each may be longer by the engine's own pauses.
    const int64_t asked[] = {85000, 700, 1600, 3000, 10000};
    const std::vector<Stretch> silences = longSilences(*left);
    ASSERT_EQ(5u, silences.size());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_GE(silences[i].length(), asked[i] * RATE / 1000) << "silence " << i;
    EXPECT_EQ(0, silences.front().start);
    EXPECT_EQ(int64_t(left->size()), silences.back().end);

    // Between them, the four spoken parts, each clearly audible.
    std::vector<Stretch> spoken;
    for (size_t i = 0; i + 1 < 5; ++i) spoken.push_back({silences[i].end, silences[i + 1].start});
    for (size_t i = 0; i < spoken.size(); ++i) {
        int peak = 0;
        for (int64_t f = spoken[i].start; f < spoken[i].end; ++f) peak = std::max(peak, std::abs(int((*left)[size_t(f)])));
        EXPECT_GT(peak, 3000) << "spoken part " << i;
    }
    // The second and the last part say the same words ("Do you hear me?
    // Ivon?"), but the second says "Ivon?" at rate -5, about 1.7 times slower.
    EXPECT_GT(spoken[1].length(), spoken[3].length() + RATE / 10);
}

}  // namespace
