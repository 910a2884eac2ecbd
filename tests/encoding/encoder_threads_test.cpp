// The encoder's threads: x264's own choice as the capture names it, and the
// command that names it.
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder_identity.h"
#include "encoder_pipe.h"
#include "encoder_threads.h"

namespace {

// Each count as x264 chose it by itself (ffmpeg's testsrc2 through the
// capture's arguments, auto against -threads N, same bytes): one and a half
// a core, capped at two block rows a thread.
TEST(EncoderThreads, AreX264sOwnChoice)
{
    struct Case {
        int cores;
        FrameSize size;
        int threads;
    };
    const Case cases[] = {
        {1, {1920, 1080}, 1},  {2, {1920, 1080}, 3},  {4, {7680, 4320}, 6},   {15, {1920, 1080}, 22},
        {15, {640, 360}, 11},  {15, {320, 180}, 6},   {15, {64, 64}, 2},      {2, {64, 64}, 2},
        {128, {7680, 4320}, 128}, {0, {1920, 1080}, 1}, {45, {3840, 2160}, 67},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.threads, x264Threads(c.cores, c.size)) << c.cores << " cores, " << c.size.text();
}

// The threads are named after the coding options, and left out of the
// arguments that decide a segment's bytes besides them.
TEST(EncoderThreads, AreNamedInTheCommandButNotInItsJudgedArguments)
{
    EncoderOutput output;
    output.threads = 22;
    const std::vector<std::string> command = encoderCommand(output);
    const auto at = std::find(command.begin(), command.end(), "-threads");
    ASSERT_NE(command.end(), at);
    EXPECT_EQ("22", *(at + 1));
    EXPECT_LT(std::find(command.begin(), command.end(), "-preset"), at);
    EXPECT_EQ("-vf", *(at + 2));
    EXPECT_EQ(std::string::npos, encoderArguments(output).find("threads"));
    output.threads = 0;
    EXPECT_EQ(command.size() - 2, encoderCommand(output).size());
}

}  // namespace
