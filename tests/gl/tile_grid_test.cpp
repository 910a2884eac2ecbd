// The tiles a frame is drawn in: their corners and the pixels they cover.
#include <gtest/gtest.h>
#include <vector>

#include "tile_grid.h"

namespace {

TEST(TileGrid, CornersOfFirstAndLastTiles)
{
    const std::vector<TileRect> tiles = tileGrid(FrameSize{});
    ASSERT_EQ(510u, tiles.size());

    EXPECT_EQ(-1.0f, tiles[0].x0);
    EXPECT_EQ(-1.0f, tiles[0].y0);
    EXPECT_EQ(-0.93333334f, tiles[0].x1);
    EXPECT_EQ(-0.88148147f, tiles[0].y1);

    // The last tile of the top row reaches past the frame and is clipped.
    const TileRect& last = tiles.back();
    EXPECT_EQ(1.0000001f, last.x1);
    EXPECT_EQ(1.0148147f, last.y1);
    EXPECT_EQ(tileEdge(1856, 1920), last.x0);
    EXPECT_EQ(tileEdge(1024, 1080), last.y0);
}

// Window coordinate of a device coordinate along an axis of `side` pixels,
// as the viewport maps it.
double toWindow(float ndc, int side)
{
    return (double(ndc) + 1.0) * side / 2.0;
}

// At every size, the tiles come bottom row first, each row left to right,
// and each pixel centre lies in exactly one of them: they share their edges
// exactly and together span the whole frame, those of the top row and the
// right column clipped.
TEST(TileGrid, EveryPixelCoveredExactlyOnceInOrderAtEverySize)
{
    for (const FrameSize size : {FrameSize{1920, 1080}, FrameSize{3840, 2160}, FrameSize{1281, 721},
                                 FrameSize{720, 1280}, FrameSize{64, 64}}) {
        const std::vector<TileRect> tiles = tileGrid(size);
        const int columns = (size.width + TILE_SIZE - 1) / TILE_SIZE, rows = (size.height + TILE_SIZE - 1) / TILE_SIZE;
        ASSERT_EQ(size_t(columns * rows), tiles.size()) << size.text();
        for (size_t n = 0; n < tiles.size(); ++n) {
            EXPECT_EQ(tileEdge(int(n % columns) * TILE_SIZE, size.width), tiles[n].x0) << size.text() << " " << n;
            EXPECT_EQ(tileEdge(int(n / columns) * TILE_SIZE, size.height), tiles[n].y0) << size.text() << " " << n;
        }

        std::vector<int> cover(size_t(size.width) * size.height, 0);
        for (const TileRect& t : tiles) {
            const double left = toWindow(t.x0, size.width), right = toWindow(t.x1, size.width);
            const double bottom = toWindow(t.y0, size.height), top = toWindow(t.y1, size.height);
            for (int j = 0; j < size.height; ++j) {
                if (!(bottom <= j + 0.5 && j + 0.5 < top)) continue;
                for (int i = 0; i < size.width; ++i)
                    if (left <= i + 0.5 && i + 0.5 < right) ++cover[size_t(j) * size.width + i];
            }
        }
        int wrong = 0;
        for (int c : cover) wrong += c != 1;
        EXPECT_EQ(0, wrong) << size.text();

        for (int x = 0; x + TILE_SIZE < size.width; x += TILE_SIZE)
            EXPECT_EQ(tileRect(x, 0, size).x1, tileRect(x + TILE_SIZE, 0, size).x0) << size.text() << " " << x;
        for (int y = 0; y + TILE_SIZE < size.height; y += TILE_SIZE)
            EXPECT_EQ(tileRect(0, y, size).y1, tileRect(0, y + TILE_SIZE, size).y0) << size.text() << " " << y;
    }
}

}  // namespace
