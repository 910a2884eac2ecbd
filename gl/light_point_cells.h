// The lit cells of the light points' grids. Whether cell (X, Y) is lit in
// layer i depends on X, Y and the layer's seed alone (pointCellLit in the
// scene shader), not on the time; so each row of cells is worked out once,
// by a program built from the scene shader, when a frame first needs it, and
// kept: only its lit cells, few of them.
#pragma once

#include <cstdint>
#include <vector>

#include "problem.h"

// The columns of cells a row holds. Every pixel falls in one of them: the
// grid coordinate kx = (c.x (1 - delta) + 1) * 991, with |c.x| < 0.7 and
// 0 <= delta < 1, lies between 297 and 1685.
constexpr int CELL_X_FIRST = 256;
constexpr int CELL_ROW_WIDTH = 1536;

// The lowest row: a layer lights a pixel only where its ky is above 935.
constexpr int CELL_Y_FIRST = 935;

// One lit cell of a row, in 8 bytes.
struct LitCell {
    uint64_t x : 24;
    uint64_t layers : 40;   // bit i set: lit in layer i
};

// Builds the program that works the cells out and the float framebuffer it
// draws into. Needs the graphics context to be current.
Problem createLightPointCells();

// Works out the rows of cells from firstY to lastY (CELL_Y_FIRST or above)
// that are not known yet. The framebuffer and viewport bound before are
// bound again afterwards; no program is left in use.
void workOutCellRows(int firstY, int lastY);

// The lit cells of row y, in order of x; the row must have been worked out.
const std::vector<LitCell>& litCellsOfRow(int y);
