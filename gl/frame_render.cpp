#include "frame_render.h"

#include "gl_entry_points.h"
#include "scene_program.h"
#include "tile_grid.h"

alignas(64) unsigned char frameBuffer[FRAME_BYTES];

void setSceneTime(int t)
{
    GLint location = glEntryPoints.glGetUniformLocation(sceneProgram, "V");
    glEntryPoints.glUniform3f(location, float(FRAME_WIDTH), float(FRAME_HEIGHT), float(t));
}

void drawTiles()
{
    TileRect tiles[TILE_COUNT];
    tileGrid(tiles);
    for (const TileRect& tile : tiles) {
        glRectf(tile.x0, tile.y0, tile.x1, tile.y1);
        glFinish();
    }
}

void readFrame()
{
    // The default pack alignment of 4 divides the 5760-byte rows: no gaps.
    glReadPixels(0, 0, FRAME_WIDTH, FRAME_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, frameBuffer);
}

void renderFrame(int t)
{
    glEntryPoints.glUseProgram(sceneProgram);
    setSceneTime(t);
    drawTiles();
    readFrame();
}
