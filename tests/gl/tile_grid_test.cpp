// The tiles a frame is drawn in: their corners and the pixels they cover.
#include <gtest/gtest.h>

#include "tile_grid.h"

namespace {

TEST(TileGrid, CornersOfFirstAndLastTiles)
{
    TileRect tiles[TILE_COUNT];
    tileGrid(tiles);
    ASSERT_EQ(510, TILE_COUNT);

    EXPECT_EQ(-1.0f, tiles[0].x0);
    EXPECT_EQ(-1.0f, tiles[0].y0);
    EXPECT_EQ(-0.93333334f, tiles[0].x1);
    EXPECT_EQ(-0.88148147f, tiles[0].y1);

    // The last tile of the top row reaches past the frame and is clipped.
    const TileRect& last = tiles[TILE_COUNT - 1];
    EXPECT_EQ(1.0000001f, last.x1);
    EXPECT_EQ(1.0148147f, last.y1);
    EXPECT_EQ(tileEdgeX(1856), last.x0);
    EXPECT_EQ(tileEdgeY(1024), last.y0);
}

TEST(TileGrid, DrawnBottomRowFirstLeftToRight)
{
    TileRect tiles[TILE_COUNT];
    tileGrid(tiles);
    for (int n = 0; n < TILE_COUNT; ++n) {
        const int x = (n % TILE_COLUMNS) * TILE_SIZE;
        const int y = (n / TILE_COLUMNS) * TILE_SIZE;
        EXPECT_EQ(tileEdgeX(x), tiles[n].x0) << n;
        EXPECT_EQ(tileEdgeY(y), tiles[n].y0) << n;
    }
}

// Window coordinate of a device coordinate along an axis of `size` pixels,
// as the viewport maps it.
double toWindow(float ndc, int size)
{
    return (double(ndc) + 1.0) * size / 2.0;
}

// Each pixel centre lies in exactly one tile: the tiles share their edges
// exactly and together span the whole frame.
TEST(TileGrid, EveryPixelCoveredExactlyOnce)
{
    TileRect tiles[TILE_COUNT];
    tileGrid(tiles);
    static int cover[FRAME_HEIGHT][FRAME_WIDTH];
    for (const TileRect& t : tiles) {
        const double left = toWindow(t.x0, FRAME_WIDTH), right = toWindow(t.x1, FRAME_WIDTH);
        const double bottom = toWindow(t.y0, FRAME_HEIGHT), top = toWindow(t.y1, FRAME_HEIGHT);
        for (int j = 0; j < FRAME_HEIGHT; ++j) {
            if (!(bottom <= j + 0.5 && j + 0.5 < top)) continue;
            for (int i = 0; i < FRAME_WIDTH; ++i)
                if (left <= i + 0.5 && i + 0.5 < right) ++cover[j][i];
        }
    }
    int wrong = 0;
    for (int j = 0; j < FRAME_HEIGHT; ++j)
        for (int i = 0; i < FRAME_WIDTH; ++i) wrong += cover[j][i] != 1;
    EXPECT_EQ(0, wrong);

    for (int x = 0; x + TILE_SIZE < FRAME_WIDTH; x += TILE_SIZE)
        EXPECT_EQ(tileRect(x, 0).x1, tileRect(x + TILE_SIZE, 0).x0) << x;
    for (int y = 0; y + TILE_SIZE < FRAME_HEIGHT; y += TILE_SIZE)
        EXPECT_EQ(tileRect(0, y).y1, tileRect(0, y + TILE_SIZE).y0) << y;
}

}  // namespace
