// The work the first act's programs leave out at a pixel gives it nothing.
// At every pixel of frames across the first act, the field of every slice
// plane left out is at least 1 there, so the plane neither covers the pixel
// (field below 0.1) nor glows (falloff 0); |delta| of every contour plane
// left out is at least 1 there, so its line is 0; and the terrain's march
// along every ray left unmarched ends from 40 on, a miss.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "fragment_program.h"
#include "frame_constants.h"
#include "frame_render.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "scene_shader.h"
#include "size_and_time_case.h"

namespace {

using LeftOutCase = SizeAndTime;

class LeftOutWork : public testing::TestWithParam<LeftOutCase> {
protected:
    void SetUp() override
    {
        const FrameSize size = GetParam().size;
        if (!(size == openedSize)) {
            openedSize = size;
            const char* slices[] = {FRAME_CONSTANTS_DEFINE, SLICE_PLANES_OUT_OF_REACH_DEFINE, sceneShaderSource};
            const char* contours[] = {FRAME_CONSTANTS_DEFINE, CONTOUR_PLANES_OUT_OF_REACH_DEFINE, sceneShaderSource};
            const char* rays[] = {FRAME_CONSTANTS_DEFINE, RISING_RAYS_MARCHED_DEFINE, sceneShaderSource};
            opened = !openSceneRenderer(renderer, size) &&
                     !createFragmentProgram(slices, 3, "slice planes program", slicesProgram) &&
                     !createFragmentProgram(contours, 3, "contour planes program", contoursProgram) &&
                     !createFragmentProgram(rays, 3, "rising rays program", raysProgram);
        }
        ASSERT_TRUE(opened) << "no graphics context or program";
    }

    // The one float per pixel that `program` writes for the frame at time t,
    // with the frame's constants.
    static std::vector<float> valuesOf(GLuint program, int t)
    {
        GLint sceneFramebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
        GLuint framebuffer = 0, colour = 0;
        gl.genRenderbuffers(1, &colour);
        gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, renderer.size.width, renderer.size.height);
        gl.genFramebuffers(1, &framebuffer);
        gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        gl.useProgram(program);
        setSceneTime(program, renderer.size, t);
        setFrameConstants(program, frameConstantsUniforms(program), workOutFrameConstants(renderer.size, t));
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        std::vector<float> least(size_t(renderer.size.width) * size_t(renderer.size.height));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, renderer.size.width, renderer.size.height, GL_RED, GL_FLOAT, least.data());
        gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
        return least;
    }

    // No pixel's value below `bound`; some work left out somewhere (a value
    // below 1e9).
    static void expectNoneBelow(const std::vector<float>& values, float bound)
    {
        long below = 0, leftOut = 0;
        for (float value : values) {
            below += !(value >= bound);
            leftOut += value < 1e9f;
        }
        EXPECT_EQ(0, below);
        EXPECT_GT(leftOut, 0);
    }

    static inline SceneRenderer renderer;
    static inline FrameSize openedSize{0, 0};
    static inline bool opened = false;
    static inline GLuint slicesProgram = 0, contoursProgram = 0, raysProgram = 0;
};

TEST_P(LeftOutWork, SlicePlanesGiveThePixelNothing)
{
    expectNoneBelow(valuesOf(slicesProgram, GetParam().t), 1.0f);
}

TEST_P(LeftOutWork, ContourPlanesGiveThePixelNothing)
{
    expectNoneBelow(valuesOf(contoursProgram, GetParam().t), 1.0f);
}

TEST_P(LeftOutWork, RisingRaysMissTheTerrain)
{
    expectNoneBelow(valuesOf(raysProgram, GetParam().t), 40.0f);
}

const FrameSize FULL_HD{1920, 1080}, SMALL{320, 200};

// The whole first act at the small size, one frame every 1.25 s or so, and
// frames of each stretch at full size.
std::vector<LeftOutCase> cases()
{
    std::vector<LeftOutCase> all;
    for (int t = 0; t < 62000; t += 1250) all.push_back({SMALL, t + 17});
    for (int t : {5000, 10016, 19783, 22000, 24000, 33000, 40000, 42500, 47000, 50000, 58383, 61999})
        all.push_back({FULL_HD, t});
    return all;
}

INSTANTIATE_TEST_SUITE_P(AcrossTheFirstAct, LeftOutWork, testing::ValuesIn(cases()), sizeAndTimeName);

}  // namespace
