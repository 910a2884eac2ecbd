#include "frame_render.h"

#include <algorithm>

#include "frame_constants.h"
#include "gl_functions.h"
#include "scene_program.h"
#include "tile_grid.h"

FrameSize frameSize;
std::vector<unsigned char> frameBuffer;

// The tiles of a frame of frameSize, worked out once.
static std::vector<TileRect> tiles;

void prepareFrames(const FrameSize& size)
{
    frameSize = size;
    frameBuffer.assign(size.bytes(), 0);
    tiles = tileGrid(size);
}

void setSceneTime(unsigned program, int t)
{
    GLint location = gl.getUniformLocation(program, "V");
    gl.uniform3f(location, float(frameSize.width), float(frameSize.height), float(t));
}

void drawTiles()
{
    for (const TileRect& tile : tiles) {
        glRectf(tile.x0, tile.y0, tile.x1, tile.y1);
        glFinish();
    }
}

void readFrame()
{
    // Rows of any width follow one another with no gap (for 1920 pixels the
    // 5760-byte rows have none at the default alignment of 4 either).
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameSize.width, frameSize.height, GL_RGB, GL_UNSIGNED_BYTE, frameBuffer.data());
}

void renderFrameWith(unsigned program, int t)
{
    gl.useProgram(program);
    setSceneTime(program, t);
    setFrameConstants(program, t);
    drawTiles();
    readFrame();
}

void renderFrame(int t)
{
    const GLuint program = sceneProgramAt(t);
    if (program == 0) {
        std::fill(frameBuffer.begin(), frameBuffer.end(), 0);
        return;
    }
    renderFrameWith(program, t);
}
