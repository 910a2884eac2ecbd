// Segments of the capture: their names, the plan of ranges of equal cost,
// and the check that segments hold every frame once.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "frame_costs.h"
#include "segments.h"

namespace {

TEST(Segments, NamesCarryTheSizeAndTheFramesWithFourDigits)
{
    const FrameSize hd, uhd{3840, 2160};
    EXPECT_EQ("segment_1920x1080_0000_0599.mp4", segmentFileName(hd, {0, 599}));
    EXPECT_EQ("segment_3840x2160_3720_7292.mp4", segmentFileName(uhd, {3720, 7292}));
    FrameRange frames;
    ASSERT_FALSE(parseSegmentFileName("segment_1920x1080_0600_1859.mp4", hd, frames));
    EXPECT_EQ(600, frames.first);
    EXPECT_EQ(1859, frames.last);
    for (const std::string name : {"segment_1920x1080_600_1859.mp4", "segment_1920x1080_1859_0600.mp4",
                                   "segment_1920x1080_0600_7293.mp4", "segment_1920x1080_0600_1859.mkv",
                                   "segment_3840x2160_0600_1859.mp4", "segment_1920x1080_06a0_1859.mp4"})
        EXPECT_TRUE(parseSegmentFileName(name, hd, frames)) << name;
    EXPECT_TRUE(looksLikeSegmentOf("segment_1920x1080_x.mp4", hd));
    EXPECT_FALSE(looksLikeSegmentOf("segment_1920x1080_x.mp4", uhd));
}

// The web stream's segments end in _web, and each stream reads only its own
// names: a web segment is no segment of the capture, and the other way round.
TEST(Segments, WebSegmentsAreNamedApart)
{
    const FrameSize hd;
    EXPECT_EQ("segment_1920x1080_0000_0599_web.mp4", segmentFileName(hd, {0, 599}, VideoStream::WEB));
    EXPECT_EQ("segment_1920x1080_0000_0599.mp4", segmentFileName(hd, {0, 599}, VideoStream::CAPTURE));
    FrameRange frames;
    ASSERT_FALSE(parseSegmentFileName("segment_1920x1080_0600_1859_web.mp4", hd, frames, VideoStream::WEB));
    EXPECT_EQ(600, frames.first);
    EXPECT_EQ(1859, frames.last);
    const Problem capture = parseSegmentFileName("segment_1920x1080_0600_1859_web.mp4", hd, frames);
    EXPECT_EQ("its name is not segment_1920x1080_FIRST_LAST.mp4", capture.what);
    const Problem web = parseSegmentFileName("segment_1920x1080_0600_1859.mp4", hd, frames, VideoStream::WEB);
    EXPECT_EQ("its name is not segment_1920x1080_FIRST_LAST_web.mp4", web.what);
    EXPECT_TRUE(parseSegmentFileName("segment_1920x1080_0600_1859_web.mkv", hd, frames, VideoStream::WEB));
}

TEST(Segments, RangesOfFramesAreRead)
{
    FrameRange range;
    ASSERT_FALSE(parseFrameRange("3720-3759", range));
    EXPECT_EQ(3720, range.first);
    EXPECT_EQ(3759, range.last);
    for (const char* text : {"3759-3720", "3720", "-5", "0-7293", "a-b", "1-2-3"})
        EXPECT_TRUE(parseFrameRange(text, range)) << text;
}

// Every frame in exactly one range, in order; the costs of the ranges close
// to each other: none more than 10 % from their mean where each range holds
// many frames (the cost of one frame bounds how close a cut can come).
TEST(Segments, PlansCoverTheFramesOnceInRangesOfAboutEqualCost)
{
    struct Case {
        FrameRange range;
        int count;
    };
    const Case cases[] = {{wholeCapture(), 1}, {wholeCapture(), 2},    {wholeCapture(), 7},
                          {wholeCapture(), 24}, {wholeCapture(), 64},  {{3000, 6999}, 5},
                          {{3720, 3759}, 4},    {{0, 9}, 10},          {{6240, 7292}, 3}};
    for (const Case& c : cases) {
        const std::vector<FrameRange> plan = planSegments(c.range, c.count);
        ASSERT_EQ(size_t(c.count), plan.size());
        int next = c.range.first;
        double total = 0, most = 0, least = 1e300;
        for (const FrameRange& range : plan) {
            EXPECT_EQ(next, range.first);
            EXPECT_LE(range.first, range.last);
            next = range.last + 1;
            double cost = 0;
            for (int frame = range.first; frame <= range.last; ++frame) cost += frameCost(frame);
            total += cost;
            most = std::max(most, cost);
            least = std::min(least, cost);
        }
        EXPECT_EQ(c.range.last + 1, next);
        double largestFrame = 0;
        for (int frame = c.range.first; frame <= c.range.last; ++frame)
            largestFrame = std::max(largestFrame, frameCost(frame));
        const double mean = total / c.count;
        EXPECT_LE(most - mean, std::max(0.1 * mean, largestFrame)) << c.range.first << "-" << c.range.last << "/"
                                                                   << c.count;
        EXPECT_LE(mean - least, std::max(0.1 * mean, largestFrame)) << c.range.first << "-" << c.range.last << "/"
                                                                    << c.count;
    }
}

TEST(Segments, CoverageNamesGapsOverlapsAndStrays)
{
    auto segment = [](int first, int last) {
        return Segment{{first, last}, segmentFileName(FrameSize{}, {first, last})};
    };
    struct Case {
        std::vector<Segment> segments;
        std::string problem;   // "" when they cover the range
    };
    const Case cases[] = {
        {{segment(10, 19), segment(0, 9), segment(20, 29)}, ""},
        {{segment(0, 9), segment(12, 29)}, "frames 10 to 11 are in no segment"},
        {{segment(0, 9), segment(11, 29)}, "frame 10 is in no segment"},
        {{segment(0, 9), segment(10, 28)}, "frame 29 is in no segment"},
        {{segment(1, 29)}, "frame 0 is in no segment"},
        {{}, "frames 0 to 29 are in no segment"},
        {{segment(0, 12), segment(10, 29)},
         "frames 10 to 12 are in both segment_1920x1080_0000_0012.mp4 and segment_1920x1080_0010_0029.mp4"},
        {{segment(0, 29), segment(5, 5)},
         "frame 5 is in both segment_1920x1080_0000_0029.mp4 and segment_1920x1080_0005_0005.mp4"},
        {{segment(0, 29), segment(25, 35)}, "segment_1920x1080_0025_0035.mp4 holds frames outside frames 0 to 29"},
    };
    for (Case c : cases) {
        const Problem problem = checkCoverage({0, 29}, c.segments);
        EXPECT_EQ(c.problem, problem.what);
    }
}

// The parts weigh by the machine: on 15 cores the cheap frames of the
// second act and the black end are dearer against the first act's than on
// two. In the 15-core capture measured (docs/performance.md), frame 3398
// was written at 60 s of 85.7: by the two-core weights the work done then
// makes 17 s left, by the 15-core ones the 25.7 s that were.
TEST(Segments, FrameCostsFollowTheCoresOfThePlan)
{
    const FrameRange all = wholeCapture();
    auto leftAfter = [&](int frame, double elapsed, int cores) {
        const double done = rangeCostOn({0, frame}, cores);
        return elapsed * (rangeCostOn(all, cores) - done) / done;
    };
    EXPECT_NEAR(17.1, leftAfter(3398, 60, 2), 2.0);
    EXPECT_NEAR(25.7, leftAfter(3398, 60, 15), 3.0);
    // More cores than measured go on the same way, and a part never costs
    // less than what does not spread over the cores.
    for (int frame : {300, 2400, 4800, 7000}) {
        EXPECT_GT(frameCostOn(frame, 2), frameCostOn(frame, 15)) << frame;
        EXPECT_GT(frameCostOn(frame, 15), frameCostOn(frame, 64)) << frame;
        EXPECT_GT(frameCostOn(frame, 1024), 0) << frame;
    }
}

}  // namespace
