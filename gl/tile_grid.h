// The 64 × 64 tiles a frame is drawn in, as rectangles in normalized device
// coordinates.
#pragma once

#include <vector>

#include "picture_format.h"

constexpr int TILE_SIZE = 64;

struct TileRect {
    float x0, y0;   // lower left corner
    float x1, y1;   // upper right corner
};

// The device coordinate of the pixel edge `pixel` of a frame `side` pixels
// wide (or high): 2·pixel·reciprocal − 1 at double precision, rounded to
// float, the reciprocal being the single-precision 1/side. Every edge comes
// from this one formula, so neighbouring tiles share their edges exactly.
float tileEdge(int pixel, int side);

// The tile whose lower left pixel is (x, y) in a frame of `size`.
TileRect tileRect(int x, int y, const FrameSize& size);

// All tiles of a frame of `size` in drawing order: bottom row first, each
// row left to right; the tiles of the top row and the right column reach
// past the frame where its sides are no multiple of 64, and are clipped
// there. 510 tiles (30 × 17) for 1920 × 1080.
std::vector<TileRect> tileGrid(const FrameSize& size);
