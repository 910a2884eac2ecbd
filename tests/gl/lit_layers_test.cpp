// The light points' lit layers as the first act's programs read them
// (lit_layers.h) against the lit layers every pixel finds itself with one
// hash per layer (litLayers in the scene shader): every pixel of frames across
// the light points' time, at two picture sizes, bit for bit.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "fragment_program.h"
#include "frame_render.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "lit_layers.h"
#include "scene_shader.h"
#include "size_and_time_case.h"

namespace {

using LitLayersCase = SizeAndTime;

// The lit layers of every pixel of a frame of `size` as the pixels find
// them: two floats per pixel, bottom row first.
std::vector<float> litLayersOfPixels(GLuint program, const FrameSize& size, int t)
{
    GLint sceneFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    GLuint framebuffer = 0, colour = 0;
    gl.genRenderbuffers(1, &colour);
    gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, size.width, size.height);
    gl.genFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    gl.useProgram(program);
    setSceneTime(program, size, t);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    std::vector<float> values(size_t(size.width) * size_t(size.height) * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width, size.height, GL_RG, GL_FLOAT, values.data());
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    return values;
}

class LitLayers : public testing::TestWithParam<LitLayersCase> {
protected:
    void SetUp() override
    {
        const FrameSize size = GetParam().size;
        if (!(size == openedSize)) {
            openedSize = size;
            const char* sources[] = {LIGHT_POINT_LIT_LAYERS_DEFINE, sceneShaderSource};
            opened = !openSceneRenderer(renderer, size) &&
                     !createFragmentProgram(sources, 2, "lit layers program", pixelsProgram);
        }
        ASSERT_TRUE(opened) << "no graphics context or program";
    }
    static inline SceneRenderer renderer;
    static inline FrameSize openedSize{0, 0};
    static inline bool opened = false;
    static inline GLuint pixelsProgram = 0;
};

TEST_P(LitLayers, AreThoseEveryPixelFinds)
{
    const int t = GetParam().t;
    setLitLayers(renderer.size, t);
    const std::vector<float> found = litLayersImage();
    const std::vector<float> expected = litLayersOfPixels(pixelsProgram, renderer.size, t);
    ASSERT_EQ(expected.size(), found.size());
    long differing = 0, lit = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        differing += expected[i] != found[i];
        lit += expected[i] != 0.0f;
    }
    EXPECT_EQ(0, differing);
    EXPECT_GT(lit, 0);
}

const FrameSize FULL_HD{1920, 1080}, SMALL{320, 200};

// From the light points' first frame to the first act's last, with the
// layers' change of pace at 47.1 s between.
const LitLayersCase CASES[] = {
    {FULL_HD, 31016}, {FULL_HD, 33000}, {FULL_HD, 36617}, {FULL_HD, 40000}, {FULL_HD, 44450},
    {FULL_HD, 47083}, {FULL_HD, 47117}, {FULL_HD, 52383}, {FULL_HD, 58000}, {FULL_HD, 61999},
    {SMALL, 31016}, {SMALL, 40000}, {SMALL, 47117}, {SMALL, 61999},
};

INSTANTIATE_TEST_SUITE_P(AcrossTheLightPoints, LitLayers, testing::ValuesIn(CASES), sizeAndTimeName);

}  // namespace
