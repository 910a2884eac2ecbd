#include "tile_grid.h"

static const float a = 1.0f / FRAME_WIDTH;
static const float b = 1.0f / FRAME_HEIGHT;

float tileEdgeX(int pixel)
{
    return float(2.0 * pixel * double(a) - 1.0);
}

float tileEdgeY(int pixel)
{
    return float(2.0 * pixel * double(b) - 1.0);
}

TileRect tileRect(int x, int y)
{
    return {tileEdgeX(x), tileEdgeY(y), tileEdgeX(x + TILE_SIZE), tileEdgeY(y + TILE_SIZE)};
}

void tileGrid(TileRect (&tiles)[TILE_COUNT])
{
    int n = 0;
    for (int y = 0; y < FRAME_HEIGHT; y += TILE_SIZE)
        for (int x = 0; x < FRAME_WIDTH; x += TILE_SIZE) tiles[n++] = tileRect(x, y);
}
