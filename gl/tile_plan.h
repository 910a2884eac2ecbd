// Which program draws each tile of a frame. A layer of the first act that
// gives every pixel of a tile nothing is left out of the program that draws
// the tile, and a tile whose every pixel is black is drawn by the black
// program: no pixel changes, and the work of what the tile does not show is
// left out. Whether a layer reaches a tile is the shader's own condition,
// decided for the whole tile from the screen positions of its pixels'
// centres, in double precision with a margin far above the rounding of the
// shader's single-precision arithmetic:
//
// - the first act outside the closing circle (the pixel's radius at least
//   closingRadius + 0.1, where edge is exactly 1) and the second act outside
//   the oval (ovalRadius at least 2, where it multiplies every term by 0,
//   every term finite) are black;
// - the slices reach no pixel where the quadratic of the slice planes'
//   reach has no root (slicePlaneRange: k (169 - 4 reach²) > 4 reach², k =
//   |c|² zoom²);
// - the contour lines reach no pixel of the upper half (c.y > 0);
// - the terrain surface gives nothing where every ray rises clear
//   (risesClear: R.y at least 0.015).
//
// The plan is a function of the size and the time alone, worked out on the
// CPU, so that the programs a range of frames needs are known before they are
// drawn.
#pragma once

#include <set>
#include <vector>

#include "picture_format.h"
#include "scene_program.h"
#include "tile_grid.h"

// The screen positions (screenPos) of a tile's pixel centres: c.x from xLow
// to xHigh, c.y from yLow to yHigh.
struct TileReach {
    double xLow, xHigh, yLow, yHigh;
};

// The reach of each tile of a frame of `size`, in the order of tileGrid.
std::vector<TileReach> tileReaches(const FrameSize& size);

// The key (scene_program.h) of the program that draws each tile, in the
// order of `reaches`, of the frame at time t (whole milliseconds) before 104
// s (sceneProgramAt is not NO_PROGRAM there).
std::vector<int> planTiles(const std::vector<TileReach>& reaches, int t);

// The keys of every program that draws some tile of a frame of `size` among
// frames `first` to `last` (indices of the capture), NO_PROGRAM for frames
// that draw nothing: what a run of those frames builds.
std::set<int> programsOfFrames(const FrameSize& size, int first, int last);
