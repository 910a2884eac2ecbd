// The 64 × 64 tiles a frame is drawn in, as rectangles in normalized device
// coordinates.
#pragma once

#include "picture_format.h"

constexpr int TILE_SIZE = 64;

constexpr int TILE_COLUMNS = (FRAME_WIDTH + TILE_SIZE - 1) / TILE_SIZE;    // 30
constexpr int TILE_ROWS = (FRAME_HEIGHT + TILE_SIZE - 1) / TILE_SIZE;      // 17, the top one clipped
constexpr int TILE_COUNT = TILE_COLUMNS * TILE_ROWS;                       // 510

struct TileRect {
    float x0, y0;   // lower left corner
    float x1, y1;   // upper right corner
};

// The device coordinate of the pixel edge `pixel`: 2·pixel·reciprocal − 1 at
// double precision, rounded to float. The reciprocal is the single-precision
// 1/1920 or 1/1080. Every edge comes from this one formula, so neighbouring
// tiles share their edges exactly.
float tileEdgeX(int pixel);
float tileEdgeY(int pixel);

// The tile whose lower left pixel is (x, y).
TileRect tileRect(int x, int y);

// All tiles in drawing order: bottom row first, each row left to right.
void tileGrid(TileRect (&tiles)[TILE_COUNT]);
