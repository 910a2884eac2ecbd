// The tile plan leaves out only what changes no pixel: frames drawn tile by
// tile with the programs it names are byte for byte those drawn with the
// whole program of their act and stretch on every tile, across both acts,
// at a small size and at one of odd numbers.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "frame_render.h"
#include "scene_program.h"
#include "tile_plan.h"

namespace {

void expectPlanDrawsTheWholeProgramsFrames(const FrameSize& size, int step)
{
    SceneRenderer renderer;
    ASSERT_FALSE(openSceneRenderer(renderer, size));
    std::set<int> planned;
    for (int t = 0; t < 104000; t += step) {
        const int whole = sceneProgramAt(t);
        ASSERT_FALSE(buildSceneProgram(renderer.programs, whole));
        renderFrameWith(renderer, renderer.programs.byKey[whole], t);
        const std::vector<unsigned char> wholeFrame = renderer.frame;
        ASSERT_FALSE(renderFrame(renderer, t));
        EXPECT_TRUE(wholeFrame == renderer.frame) << size.text() << ", t = " << t;
        for (int key : planTiles(renderer.reaches, t)) planned.insert(key);
    }
    // Every kind of tile the plan knows was drawn here.
    for (int key : {BLACK_PROGRAM, SECOND_ACT_PROGRAM, int(SLICES), int(CONTOUR_LINES | LIGHT_POINTS)})
        EXPECT_TRUE(planned.count(key)) << size.text() << ": no tile drawn with program " << key;
}

TEST(TilePlan, DrawsTheFramesOfTheWholeProgramsAtASmallSize)
{
    expectPlanDrawsTheWholeProgramsFrames(FrameSize{320, 180}, 250);
}

TEST(TilePlan, DrawsTheFramesOfTheWholeProgramsAtASizeOfOddNumbers)
{
    expectPlanDrawsTheWholeProgramsFrames(FrameSize{1281, 721}, 2000);
}

}  // namespace
