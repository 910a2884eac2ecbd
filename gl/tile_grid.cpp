/*
 * Steps over a frame in tile-sized strides and turns each tile's pixel corners into device
 * coordinates.
 */
#include "tile_grid.h"

float tileEdge(int pixel, int side)
{
    const float reciprocal = 1.0f / float(side);
    return float(2.0 * pixel * double(reciprocal) - 1.0);
}

TileRect tileRect(int x, int y, const FrameSize& size)
{
    return {tileEdge(x, size.width), tileEdge(y, size.height), tileEdge(x + TILE_SIZE, size.width),
            tileEdge(y + TILE_SIZE, size.height)};
}

std::vector<TileRect> tileGrid(const FrameSize& size)
{
    std::vector<TileRect> tiles;
    // At height 1080 the last y is 1024, so that row ends at pixel 1088 and its y1 is about 1.015.
    for (int y = 0; y < size.height; y += TILE_SIZE)
        for (int x = 0; x < size.width; x += TILE_SIZE) tiles.push_back(tileRect(x, y, size));
    return tiles;
}
