// What the encoder's environment holds over the capture's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "encoder_pipe.h"

namespace {

bool holds(const std::vector<std::string>& env, const std::string& entry)
{
    return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(EncoderEnvironment, KeepsFrameBuffersAndColoursOnlyWhenAsked)
{
    unsetenv("MALLOC_MMAP_MAX_");
    unsetenv("MALLOC_TRIM_THRESHOLD_");
    for (bool colour : {false, true}) {
        const std::vector<std::string> env = encoderEnvironment(colour);
        EXPECT_EQ(colour, holds(env, "AV_LOG_FORCE_COLOR=1")) << colour;
        EXPECT_TRUE(holds(env, "MALLOC_MMAP_MAX_=0"));
        EXPECT_TRUE(holds(env, "MALLOC_TRIM_THRESHOLD_=536870912"));
        EXPECT_EQ(colour ? 3u : 2u, env.size());
    }
}

TEST(EncoderEnvironment, LeavesTheUsersOwnMallocSettings)
{
    setenv("MALLOC_TRIM_THRESHOLD_", "1000", 1);
    unsetenv("MALLOC_MMAP_MAX_");
    const std::vector<std::string> env = encoderEnvironment(false);
    unsetenv("MALLOC_TRIM_THRESHOLD_");
    EXPECT_EQ(std::vector<std::string>{"MALLOC_MMAP_MAX_=0"}, env);
}

}  // namespace
