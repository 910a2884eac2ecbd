// The frame times of a whole capture.
#include <gtest/gtest.h>
#include <vector>

#include "frame_clock.h"

namespace {

// Runs the clock as the capture does, until the limit is reached.
std::vector<FrameTime> wholeCapture()
{
    FrameClock clock;
    std::vector<FrameTime> frames;
    do {
        frames.push_back(beginFrame(clock));
    } while (!captureLimitReached(clock) && frames.size() < 100000);
    return frames;
}

TEST(FrameClock, WholeCaptureIs7293FramesEndingAt121533)
{
    const std::vector<FrameTime> frames = wholeCapture();
    ASSERT_EQ(7293u, frames.size());
    EXPECT_EQ(CAPTURE_FRAME_COUNT, int(frames.size()));
    EXPECT_EQ(7292, frames.back().Frame);
    EXPECT_EQ(121533, frames.back().t);
}

TEST(FrameClock, TimesOfChosenFrames)
{
    const std::vector<FrameTime> frames = wholeCapture();
    struct Case { int frame; int t; };
    const Case cases[] = {
        {0, 0}, {1, 16}, {2, 33}, {3, 50}, {4, 66}, {5, 83}, {6, 100}, {7, 116},
        {12, 199}, {15, 249}, {60, 999},
    };
    for (const Case& c : cases) EXPECT_EQ(c.t, frames[c.frame].t) << "frame " << c.frame;

    // A running sum, not Frame × step.
    EXPECT_EQ(0.0, frames[0].TStart);
    EXPECT_EQ(100.00000000000001, frames[6].TStart);
    EXPECT_EQ(199.99999999999997, frames[12].TStart);
}

TEST(FrameClock, OldTStartAndFrameNumbersAsPrinted)
{
    const std::vector<FrameTime> frames = wholeCapture();
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(int(i), frames[i].Frame);
        ASSERT_EQ(16 * (int(i) + 1), frames[i].OldTStart);
    }
}

// A clock taken at any frame stands where the running clock stands there,
// to the bit: its TStart is the same sum, not frame × step.
TEST(FrameClock, AClockAtAFrameIsTheRunningClockThere)
{
    const std::vector<FrameTime> frames = wholeCapture();
    for (int frame : {0, 1, 6, 12, 600, 3720, 7292}) {
        const FrameTime time = frameTime(frame);
        EXPECT_EQ(frames[size_t(frame)].TStart, time.TStart) << frame;
        EXPECT_EQ(frames[size_t(frame)].t, time.t) << frame;
        EXPECT_EQ(frames[size_t(frame)].OldTStart, time.OldTStart) << frame;
        EXPECT_EQ(frame, time.Frame);
        FrameClock clock = clockAt(frame);
        EXPECT_EQ(frames[size_t(frame)].TStart, beginFrame(clock).TStart) << frame;
    }
    FrameClock end = clockAt(CAPTURE_FRAME_COUNT);
    EXPECT_TRUE(captureLimitReached(end));
    FrameClock beforeEnd = clockAt(CAPTURE_FRAME_COUNT - 1);
    EXPECT_FALSE(captureLimitReached(beforeEnd));
}

}  // namespace
