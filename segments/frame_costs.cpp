#include "frame_costs.h"

#include <cmath>
#include <cstdio>

// Frames per second of capture_bench (two render workers, the encoder at its
// settings) on a two-core machine: bench/capture/predict_capture's samples
// of 120 frames from each sample's first frame for the first act, 600 frames
// of the second act and of the black end, and the whole closing circle,
// whose frames grow cheaper. The first act's parts were measured again once
// its layers were found once per frame and its planes and rays only where
// they reach a pixel, on a machine shared with other work, where the second
// act's sample ran 6 % below its rate here.
const PicturePart PICTURE_PARTS[PICTURE_PART_COUNT] = {
    {{0, 599}, 300, "fade-in, slices only", 13.08},
    {{600, 1859}, 1200, "contour lines", 5.41},
    {{1860, 2795}, 2400, "light points", 2.94},
    {{2796, 3551}, 3000, "terrain surface", 2.45},
    {{3552, 3719}, 3600, "closing circle", 4.70},
    {{3720, 6239}, 4800, "second act", 18.81},
    {{6240, 7292}, 6600, "black end", 57.40},
};

double frameCost(int frame)
{
    for (const PicturePart& part : PICTURE_PARTS)
        if (frame >= part.frames.first && frame <= part.frames.last) return 1 / part.framesPerSecond;
    return 0;
}

std::string picturePartsTable()
{
    std::string table = "# FIRST LAST SAMPLE FRAMES/S WHAT\n";
    for (const PicturePart& part : PICTURE_PARTS) {
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %d %.2f %s\n", part.frames.first, part.frames.last, part.sample,
                      part.framesPerSecond, part.what);
        table += line;
    }
    return table;
}

std::vector<FrameRange> planSegments(const FrameRange& range, int count)
{
    double total = 0;
    for (int frame = range.first; frame <= range.last; ++frame) total += frameCost(frame);
    std::vector<FrameRange> plan;
    int first = range.first;
    double before = 0;   // the cost of the frames before `first`
    for (int k = 1; k < count; ++k) {
        // The segment ends where the running cost comes nearest to k shares
        // of the total, leaving at least one frame for each segment after it.
        const double target = total * k / count;
        int last = first;
        double through = before + frameCost(first);
        while (last + 1 <= range.last - (count - k) &&
               std::fabs(through + frameCost(last + 1) - target) < std::fabs(through - target)) {
            ++last;
            through += frameCost(last);
        }
        plan.push_back({first, last});
        first = last + 1;
        before = through;
    }
    plan.push_back({first, range.last});
    return plan;
}
