// Drawing one frame of the scene and reading it back.
#pragma once

#include <vector>

#include "picture_format.h"

// The size of the frames drawn: the drawable's, set by openGraphicsContext.
extern FrameSize frameSize;

// One frame as read back: frameSize.height rows of frameSize.width RGB
// pixels, bottom row first, no gap between rows. Allocated once, when the
// graphics context opens, and reused for every frame.
extern std::vector<unsigned char> frameBuffer;

// Sets frameSize and makes frameBuffer and the tiles for it; called by
// openGraphicsContext.
void prepareFrames(const FrameSize& size);

// Sets the uniform V of `program`, looked up by name again, to (width,
// height, t) with t the frame's time in whole milliseconds.
void setSceneTime(unsigned program, int t);

// Draws the frame with the bound program as 64 × 64 tiles (tileGrid), bottom
// row first, each row left to right, and waits with glFinish for each tile
// to complete before the next is drawn.
void drawTiles();

// Copies the finished frame into frameBuffer.
void readFrame();

// The frame at time t as the capture renders it, into frameBuffer: drawn
// with the program of its act (sceneProgramAt) and read back, or, where the
// scene is black, all zero bytes without drawing (the scene's own black).
void renderFrame(int t);

// The frame at time t drawn with `program` however it is, and read back:
// for comparing programs.
void renderFrameWith(unsigned program, int t);
