#include "tile_plan.h"

#include <algorithm>
#include <cmath>

#include "frame_clock.h"
#include "slice_reach.h"

namespace {

// The screen position of a pixel edge or centre at `pixel` along a side of
// `side` pixels, for the x axis (screenPos: (v - 0.5) * 1.4) and for y
// (the same divided by the aspect ratio A).
double screenX(double pixel, const FrameSize& size)
{
    return (pixel / size.width - 0.5) * 1.4;
}

double screenY(double pixel, const FrameSize& size)
{
    const double aspect = double(size.width) / size.height;
    return (pixel / size.height - 0.5) / aspect * 1.4;
}

// The least |value| over [low, high]: 0 where it holds 0.
double leastMagnitude(double low, double high)
{
    return low <= 0 && high >= 0 ? 0 : std::min(std::abs(low), std::abs(high));
}

// What decides the plan of a frame, worked out in double precision as the
// shader works it out in single precision.
struct FrameReach {
    int program = NO_PROGRAM;      // sceneProgramAt
    double closingEdge = 0;        // the first act: the radius from which a pixel is black
    double slicesFrom = 0;         // k from which no slice plane reaches a pixel; infinite where it always may
    double zoomSquared = 1;
    double ovalScale = 0;          // the second act: discScale
};

// The scene's margin over the rounding of its single-precision arithmetic.
constexpr double MARGIN = 1e-3;

FrameReach frameReach(int t)
{
    FrameReach frame;
    frame.program = sceneProgramAt(t);
    const double sceneTime = double(float(t) * 0.001f);
    // closingRadius = 2 - clamp(sceneTime / 4 - 13.5, 0, 2.2); edge is 1
    // from closingRadius + 0.1 on.
    frame.closingEdge = 2.0 - std::clamp(sceneTime / 4.0 - 13.5, 0.0, 2.2) + 0.1 + MARGIN;
    // sliceFrame: the zoom, and the superquadric's form for the reach.
    const double Y = sceneTime - 22.0;
    const double zoom = 1.0 + std::max(Y * Y * Y / 999.0, 0.0) / 9.0;
    frame.zoomSquared = zoom * zoom;
    const double shapeParam = std::cos(sceneTime / 3.1) / 2.5 + 0.4;
    const double mu = std::clamp((sceneTime - 33.0) / 14.0, 0.0, 1.0);
    const double mu3 = mu * mu * mu;
    const double sigmaMorphed = shapeParam * (1.0 - mu3);
    const double e = (8.0 - 6.0 * sigmaMorphed) * (1.0 - mu3) + 2.0 * mu3;
    // The quadratic of slicePlaneRange has no root where k (169 - 4 R²) >
    // 4 R².
    const double reach = sliceReachSquared(e, sigmaMorphed) * (1.0 + MARGIN);
    frame.slicesFrom = 4.0 * reach < 169.0 * (1.0 - MARGIN) ? 4.0 * reach / (169.0 - 4.0 * reach) * (1.0 + MARGIN) + MARGIN
                                                          : INFINITY;
    // secondAct: discScale = 31 - (min(sceneTime, 85) - 62).
    frame.ovalScale = 31.0 - (std::min(sceneTime, 85.0) - 62.0);
    return frame;
}

int planTile(const TileReach& tile, const FrameReach& frame)
{
    const double x = leastMagnitude(tile.xLow, tile.xHigh), y = leastMagnitude(tile.yLow, tile.yHigh);
    if (frame.program == SECOND_ACT_PROGRAM) {
        const double ovalRadius = std::sqrt(0.49 * x * x + y * y) * frame.ovalScale;
        return ovalRadius >= 2.0 + MARGIN ? BLACK_PROGRAM : SECOND_ACT_PROGRAM;
    }
    if (std::sqrt(x * x + y * y) >= frame.closingEdge) return BLACK_PROGRAM;
    unsigned layers = unsigned(frame.program);
    if ((x * x + y * y) * frame.zoomSquared > frame.slicesFrom) layers &= ~SLICES;
    if (tile.yLow > MARGIN) {
        layers &= ~CONTOUR_LINES;
        // R = normalize(c.x, c.y, 1): R.y is least at the lowest c.y and the
        // widest |c.x|.
        const double widest = std::max(std::abs(tile.xLow), std::abs(tile.xHigh));
        const double rise = tile.yLow / std::sqrt(widest * widest + tile.yLow * tile.yLow + 1.0);
        if (rise >= 0.015 + MARGIN) layers &= ~TERRAIN_SURFACE;
    }
    return int(layers);
}

}  // namespace

std::vector<TileReach> tileReaches(const FrameSize& size)
{
    std::vector<TileReach> reaches;
    for (int y = 0; y < size.height; y += TILE_SIZE)
        for (int x = 0; x < size.width; x += TILE_SIZE) {
            const int right = std::min(x + TILE_SIZE, size.width), top = std::min(y + TILE_SIZE, size.height);
            reaches.push_back({screenX(x + 0.5, size), screenX(right - 0.5, size), screenY(y + 0.5, size),
                               screenY(top - 0.5, size)});
        }
    return reaches;
}

std::vector<int> planTiles(const std::vector<TileReach>& reaches, int t)
{
    const FrameReach frame = frameReach(t);
    std::vector<int> plan;
    plan.reserve(reaches.size());
    for (const TileReach& tile : reaches) plan.push_back(planTile(tile, frame));
    return plan;
}

std::set<int> programsOfFrames(const FrameSize& size, int first, int last)
{
    const std::vector<TileReach> reaches = tileReaches(size);
    std::set<int> programs;
    FrameClock clock = clockAt(first);
    for (int frame = first; frame <= last; ++frame) {
        const int t = beginFrame(clock).t;
        if (sceneProgramAt(t) == NO_PROGRAM) {
            programs.insert(NO_PROGRAM);
            continue;
        }
        for (int key : planTiles(reaches, t)) programs.insert(key);
    }
    return programs;
}
