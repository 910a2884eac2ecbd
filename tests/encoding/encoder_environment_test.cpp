// What the encoder's environment holds over the capture's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder_pipe.h"
#include "env_setting.h"

namespace {

struct Setting {
    const char* name;
    const char* entry;
};
const Setting MEMORY_SETTINGS[] = {
    {"MALLOC_MMAP_MAX_", "MALLOC_MMAP_MAX_=0"},
    {"MALLOC_TRIM_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_=536870912"},
    {"GLIBC_TUNABLES", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
};

bool holds(const std::vector<std::string>& env, const std::string& entry)
{
    return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(EncoderEnvironment, KeepsFrameBuffersInHugePagesAndColoursOnlyWhenAsked)
{
    EnvSetting unset[] = {{MEMORY_SETTINGS[0].name, nullptr}, {MEMORY_SETTINGS[1].name, nullptr},
                          {MEMORY_SETTINGS[2].name, nullptr}};
    for (bool colour : {false, true}) {
        const std::vector<std::string> env = encoderEnvironment(colour);
        EXPECT_EQ(colour, holds(env, "AV_LOG_FORCE_COLOR=1")) << colour;
        for (const Setting& setting : MEMORY_SETTINGS) EXPECT_TRUE(holds(env, setting.entry)) << setting.name;
        EXPECT_EQ(colour ? 4u : 3u, env.size());
    }
}

// A setting of the user's own is left as it is, and only that one.
TEST(EncoderEnvironment, LeavesEachOfTheUsersOwnMallocSettings)
{
    for (const Setting& own : MEMORY_SETTINGS) {
        EnvSetting unset[] = {{MEMORY_SETTINGS[0].name, nullptr}, {MEMORY_SETTINGS[1].name, nullptr},
                              {MEMORY_SETTINGS[2].name, nullptr}};
        EnvSetting users(own.name, "1000");
        std::vector<std::string> expected;
        for (const Setting& setting : MEMORY_SETTINGS)
            if (&setting != &own) expected.push_back(setting.entry);
        EXPECT_EQ(expected, encoderEnvironment(false)) << own.name;
    }
}

}  // namespace
