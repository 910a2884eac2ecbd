// What each frame of the capture costs to render and encode: the parts of
// the picture whose frames cost alike, each with its cost as measured by
// capture_bench. Costs grow with the number of pixels alike for every part
// (the shading and the encoding both do), so their ratios, which the plans
// of segments go by, hold at every size.
#pragma once

#include <string>

#include "segments.h"

struct PicturePart {
    FrameRange frames;
    int sample;               // the first frame of the sample its cost was measured on
    const char* what;
    double framesPerSecond;   // at 1920 × 1080, the capture's pipeline on two cores
};

constexpr int PICTURE_PART_COUNT = 7;
extern const PicturePart PICTURE_PARTS[PICTURE_PART_COUNT];

// The parts, one line each after a heading line that begins with "#":
// "FIRST LAST SAMPLE FRAMES/S WHAT" ("1860 2795 2400 2.94 light points"), as
// mirasynth-plan --parts prints them and bench/capture/predict_capture reads
// them.
std::string picturePartsTable();

// The cost of frame `frame` at 1920 × 1080, in seconds.
double frameCost(int frame);

// What a frame of each part takes in a capture on a machine of two cores and
// on one of 15 (1920 × 1080, a render worker a core and x264's own threads):
// frames per second in whole runs on the same machine. The parts cost
// otherwise relative to each other on more cores: where the frames are cheap
// to draw, the encoder's work on each frame that does not spread over
// threads sets the pace.
struct PartRates {
    double twoCores;
    double fifteenCores;
};
extern const PartRates PART_RATES[PICTURE_PART_COUNT];

// The time a frame of `frame`'s part takes on `cores` cores, in seconds: a
// part that does not spread over the cores and one that does, as the two
// measured machines give them (a + b / cores through both).
double frameCostOn(int frame, int cores);

// The cost of the frames of `range` on `cores` cores, summed in order.
double rangeCostOn(const FrameRange& range, int cores);

// The cost of the frames of `range`, summed in order.
double rangeCost(const FrameRange& range);

// Splits `range` into `count` ranges of consecutive frames, in order, each
// of about the same cost, every frame in exactly one. `count` is at most the
// range's frames.
std::vector<FrameRange> planSegments(const FrameRange& range, int count);
