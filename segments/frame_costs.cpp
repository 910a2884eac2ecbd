#include "frame_costs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Frames per second of each part in a full 1920x1080 capture on a two-core
// machine (two render workers and the encoder at its settings): the part's
// frames over the time from the last frame before it to its own last frame,
// as they came in such a run (10 minutes 33 seconds, 632 seconds of frames).
// A run's own times weigh the parts as the progress line and the plans need
// them: capture_bench's samples of 120 frames from a part's first frame put
// the fade-in at 2.7 times its cost in a run and the light points at 1.2
// times, and the closing circle, which follows the terrain's costliest
// frames, at half. The sample column is where bench/capture/predict_capture
// measures each part.
const PicturePart PICTURE_PARTS[PICTURE_PART_COUNT] = {
    {{0, 599}, 300, "fade-in, slices only", 29.48},
    {{600, 1859}, 1200, "contour lines", 11.96},
    {{1860, 2795}, 2400, "light points", 5.12},
    {{2796, 3551}, 3000, "terrain surface", 3.34},
    {{3552, 3719}, 3600, "closing circle", 4.65},
    {{3720, 6239}, 4800, "second act", 50.53},
    {{6240, 7292}, 6600, "black end", 92.83},
};

// Whole 1080p captures on the 15-core machine of 2027-01-04 (docs/
// performance.md): two of its cores (the mean of the 09:20 and 09:30 runs)
// and all 15 (07:35), each part's frames over its time.
const PartRates PART_RATES[PICTURE_PART_COUNT] = {
    {38.34, 96.80}, {14.39, 95.27}, {6.23, 43.69}, {4.20, 31.34}, {5.58, 38.84}, {64.41, 235.60}, {109.39, 272.02},
};

double frameCostOn(int frame, int cores)
{
    for (int k = 0; k < PICTURE_PART_COUNT; ++k) {
        const PicturePart& part = PICTURE_PARTS[k];
        if (frame < part.frames.first || frame > part.frames.last) continue;
        const double two = 1 / PART_RATES[k].twoCores, fifteen = 1 / PART_RATES[k].fifteenCores;
        const double spread = (two - fifteen) / (1.0 / 2 - 1.0 / 15);
        const double fixed = two - spread / 2;
        return fixed + spread / std::max(1, cores);
    }
    return 0;
}

double rangeCostOn(const FrameRange& range, int cores)
{
    double cost = 0;
    for (int frame = range.first; frame <= range.last; ++frame) cost += frameCostOn(frame, cores);
    return cost;
}

double frameCost(int frame)
{
    for (const PicturePart& part : PICTURE_PARTS)
        if (frame >= part.frames.first && frame <= part.frames.last) return 1 / part.framesPerSecond;
    return 0;
}

double rangeCost(const FrameRange& range)
{
    double cost = 0;
    for (int frame = range.first; frame <= range.last; ++frame) cost += frameCost(frame);
    return cost;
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
    const double total = rangeCost(range);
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
