// The status line's text: the share of the work by cost, not by frames, and
// the time left at the pace of the work done, shown finely enough near the
// end that its rounding stays within a few percent.
#include <gtest/gtest.h>

#include <string>

#include "status_line.h"

namespace {

struct Case {
    int done;
    double doneCost, totalCost, elapsed;
    const char* expected;
};

TEST(ProgressText, ShareByCostAndTimeLeftAtThePaceSoFar)
{
    const FrameRange frames{0, 7292};
    const Case cases[] = {
        // A tenth of the frames holding half the work: half the time is left.
        {729, 50, 100, 600, "frame 729 of 7293, 50 % of the work, 10 min 00 s elapsed, about 10 min left"},
        {100, 10, 100, 30, "frame 100 of 7293, 10 % of the work, 30 s elapsed, about 4 min 30 s left"},
        // Under ten minutes left: to the nearest 5 seconds.
        {5000, 80, 100, 332, "frame 5000 of 7293, 80 % of the work, 5 min 32 s elapsed, about 1 min 25 s left"},
        {5000, 80, 100, 4, "frame 5000 of 7293, 80 % of the work, 4 s elapsed, about 1 s left"},
        {10, 10, 100, 66.3, "frame 10 of 7293, 10 % of the work, 1 min 06 s elapsed, about 9 min 55 s left"},
        {10, 10, 100, 66.6, "frame 10 of 7293, 10 % of the work, 1 min 06 s elapsed, about 10 min left"},
        // Rounding up into the next unit says it in that unit.
        {10, 1, 100, 36.36, "frame 10 of 7293, 1 % of the work, 36 s elapsed, about 1 h 00 min left"},
        {10, 1, 100, 72.5, "frame 10 of 7293, 1 % of the work, 1 min 12 s elapsed, about 2 h 00 min left"},
        // Nothing done yet, or all of it: no time left is guessed.
        {0, 0, 100, 3, "frame 0 of 7293, 0 % of the work, 3 s elapsed"},
        {7293, 100, 100, 990, "frame 7293 of 7293, 100 % of the work, 16 min 30 s elapsed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, statusLineText(frames, c.done, c.doneCost, c.totalCost, c.elapsed)) << c.expected;
}

}  // namespace
