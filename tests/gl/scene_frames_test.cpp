// Whole frames of the scene as mirasynth-still renders them: what must be
// black, lit or absent where, at chosen times of both acts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "png_reader.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

struct Pixel {
    int r, g, b;
    bool black() const { return r == 0 && g == 0 && b == 0; }
};

// A rendered frame with the scene's screen position of each pixel.
struct Frame {
    PngPicture picture;

    // column from the left, row from the bottom, as the shader sees them
    Pixel at(int column, int row) const
    {
        const unsigned char* p = picture.pixels.data() + (size_t(HEIGHT - 1 - row) * WIDTH + column) * 3;
        return {p[0], p[1], p[2]};
    }
    static double cx(int column) { return ((column + 0.5) / WIDTH - 0.5) * 1.4; }
    static double cy(int row) { return ((row + 0.5) / HEIGHT - 0.5) / (double(WIDTH) / HEIGHT) * 1.4; }

    // Calls `visit` for every pixel, with its screen position.
    void forEach(const std::function<void(double cx, double cy, Pixel)>& visit) const
    {
        for (int row = 0; row < HEIGHT; ++row)
            for (int column = 0; column < WIDTH; ++column) visit(cx(column), cy(row), at(column, row));
    }
};

// Renders the frames at the given times in one run of mirasynth-still.
std::vector<Frame> renderFrames(const std::vector<std::string>& times)
{
    TempDir dir;
    std::vector<std::string> args = {"--out", dir.path};
    args.insert(args.end(), times.begin(), times.end());
    const ProgramRun run = runProgram(builtProgram("mirasynth-still"), args);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    std::vector<Frame> frames;
    for (const std::string& time : times) {
        Frame frame{readPng(dir.file("frame_" + time + ".png"))};
        EXPECT_EQ("", frame.picture.error) << time;
        EXPECT_EQ(size_t(WIDTH) * HEIGHT * 3, frame.picture.pixels.size()) << time;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Just before 62 s only a dim spot is left of the first act: the closing
// circle has shrunk to radius 0.00025, blacking out everything from 0.10025
// on and letting half through at the centre, where the broad ring (radius 0)
// is at full strength. At 62 s the second act begins with its fade at 0.
TEST(SceneFrames, FirstActEndsInADimSpotAndTheSecondBeginsBlack)
{
    const std::vector<Frame> frames = renderFrames({"61999", "62000"});
    ASSERT_EQ(2u, frames.size());
    const Frame& spot = frames[0];
    ASSERT_FALSE(spot.picture.pixels.empty());

    long litOutside = 0, outside = 0;
    spot.forEach([&](double cx, double cy, Pixel p) {
        if (std::hypot(cx, cy) <= 0.101) return;
        ++outside;
        litOutside += !p.black();
    });
    EXPECT_GT(outside, 2000000);   // nearly the whole frame, corners included
    EXPECT_EQ(0, litOutside);

    // The ring is 1 at the centre, in green and blue; half of it gets through.
    for (int column : {959, 960}) {
        for (int row : {539, 540}) {
            const Pixel p = spot.at(column, row);
            EXPECT_NEAR(127.5, p.g, 6) << column << "," << row;
            EXPECT_LE(122, p.b) << column << "," << row;
        }
    }

    long litAtStart = 0;
    frames[1].forEach([&](double, double, Pixel p) { litAtStart += !p.black(); });
    EXPECT_EQ(0, litAtStart);
}

// Red comes only from the contour lines and the light points, and before
// 31 s the light points are faded out: the upper half, where the contour
// lines never glow, has no red at all, while the lower half shows the lines
// (straight before 20 s, waving from 24 s).
TEST(SceneFrames, ContourLinesGlowOnlyInTheLowerHalf)
{
    const std::vector<std::string> times = {"15000", "24000"};
    const std::vector<Frame> frames = renderFrames(times);
    ASSERT_EQ(times.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_FALSE(frames[i].picture.pixels.empty());
        long redAbove = 0;
        int brightestRedBelow = 0;
        frames[i].forEach([&](double, double cy, Pixel p) {
            if (cy > 0)
                redAbove += p.r != 0;
            else
                brightestRedBelow = std::max(brightestRedBelow, p.r);
        });
        EXPECT_EQ(0, redAbove) << times[i];
        EXPECT_LT(64, brightestRedBelow) << times[i];
    }
}

// The second act is black wherever the oval radius, the screen position
// stretched to (0.7 c.x, c.y) and scaled by the disc's scale, reaches 2; the
// red core inside scaled radius 0.5 is lit. The scale is 31 - (T - 62) until
// 85 s and 8 after.
TEST(SceneFrames, SecondActIsBlackOutsideTheOval)
{
    struct Time {
        std::string vz;
        double discScale;
    };
    const std::vector<Time> times = {{"70000", 31.0 - 8.0}, {"90000", 8.0}};
    const std::vector<Frame> frames = renderFrames({times[0].vz, times[1].vz});
    ASSERT_EQ(times.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_FALSE(frames[i].picture.pixels.empty());
        const double scale = times[i].discScale;
        long outside = 0, litOutside = 0, core = 0, darkCore = 0;
        frames[i].forEach([&](double cx, double cy, Pixel p) {
            const double ovalRadius = std::hypot(0.7 * cx, cy) * scale;
            const double discRadius = std::hypot(cx, cy) * scale;
            if (ovalRadius >= 2.001) {
                ++outside;
                litOutside += !p.black();
            } else if (discRadius < 0.5) {
                ++core;
                darkCore += p.r == 0;
            }
        });
        EXPECT_GT(outside, 0) << times[i].vz;
        EXPECT_EQ(0, litOutside) << times[i].vz;
        EXPECT_GT(core, 0) << times[i].vz;
        EXPECT_EQ(0, darkCore) << times[i].vz;
    }
}

}  // namespace
