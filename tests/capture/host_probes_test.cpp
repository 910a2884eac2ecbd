// The slow probes asked once per host and build: the keys change with what
// the answers depend on and with nothing else, and an answer kept is what
// the next run takes, until its key changes.
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "answer_cache.h"
#include "encoder_identity.h"
#include "env_setting.h"
#include "frame_render.h"
#include "host_probes.h"
#include "renderer_fingerprint.h"
#include "sha256.h"
#include "temp_dir.h"

namespace {

const FrameSize SIZE{96, 54};
const std::string FAKE = std::string(64, 'e');

class HostProbes : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(openSceneRenderer(renderer, SIZE)); }
    SceneRenderer renderer;
};

// Makes the answer kept for `key` `FAKE`, as a run would have kept it.
void keepFake(const std::string& kind, const std::string& key)
{
    std::string answer;
    ASSERT_TRUE(recallAnswer(kind, key, answer));
    keepAnswer(kind, key, FAKE);
}

TEST_F(HostProbes, TheRendererKeyFollowsWhatTheFingerprintDependsOn)
{
    const std::string key = rendererKey(SIZE);
    EXPECT_EQ(key, rendererKey(SIZE));
    EXPECT_NE(std::string::npos, key.find("\nrenderer: " + rendererNames() + "\n")) << key;
    EXPECT_NE(std::string::npos, key.find("\ncpu: flags:")) << key;
    EXPECT_NE(std::string::npos, key.find("libEGL")) << key;
    EXPECT_NE(key, rendererKey(FrameSize{SIZE.width, SIZE.height + 2}));
    for (const char* setting : {"GALLIUM_OVERRIDE_CPU_CAPS", "LP_NUM_THREADS", "MESA_LOADER_DRIVER_OVERRIDE"}) {
        EnvSetting set(setting, "x");
        EXPECT_NE(key, rendererKey(SIZE)) << setting;
    }
    EnvSetting unrelated("MIRASYNTH_HOST", "elsewhere");
    EXPECT_EQ(key, rendererKey(SIZE));
}

TEST_F(HostProbes, TheFingerprintIsDrawnOnceAndThenRecalled)
{
    TempDir dir;
    EnvSetting cache("XDG_CACHE_HOME", dir.path.c_str());
    std::string drawn, first, recalled;
    ASSERT_FALSE(rendererFingerprint(renderer, drawn));
    ASSERT_FALSE(fingerprintHere(renderer, first));
    EXPECT_EQ(drawn, first);

    // The next run takes the kept answer: a fake one shows it was not drawn.
    keepFake("fingerprints", rendererKey(SIZE));
    ASSERT_FALSE(fingerprintHere(renderer, recalled));
    EXPECT_EQ(FAKE, recalled);
    // A setting of the GL stack is another key: drawn again.
    EnvSetting setting("MESA_MIRASYNTH_TEST", "1");
    ASSERT_FALSE(fingerprintHere(renderer, recalled));
    EXPECT_EQ(drawn, recalled);
}

TEST(EncoderProbes, TheVersionsAreAskedOnceAndThenRecalled)
{
    TempDir dir;
    EnvSetting cache("XDG_CACHE_HOME", dir.path.c_str());
    const std::string key = encoderKey();
    EXPECT_EQ(0u, key.find("ffmpeg: /")) << key;
    EXPECT_NE(std::string::npos, key.find("libx264")) << key;
    std::string asked, first, recalled;
    ASSERT_FALSE(encoderVersions(asked));
    ASSERT_FALSE(encoderVersionsHere(first));
    EXPECT_EQ(asked, first);
    keepFake("encoders", key);
    ASSERT_FALSE(encoderVersionsHere(recalled));
    EXPECT_EQ(FAKE, recalled);

    // A script named ffmpeg could run any ffmpeg: its answer is not kept.
    writeFakeProgram(dir.path, "ffmpeg", "exec /usr/bin/env ffmpeg \"$@\"");
    const std::string path = std::getenv("PATH");
    EnvSetting search("PATH", (dir.path + ":" + path).c_str());
    EXPECT_EQ("", encoderKey());
}

}  // namespace
