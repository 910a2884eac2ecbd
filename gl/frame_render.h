// Drawing one frame with the scene program and reading it back.
#pragma once

#include "picture_format.h"

// One frame as read back: 1080 rows of 1920 RGB pixels, bottom row first.
// Static for the whole process and reused for every frame.
extern unsigned char frameBuffer[FRAME_BYTES];

// Sets the uniform V of sceneProgram, looked up by name again, to
// (1920, 1080, t) with t the frame's time in whole milliseconds.
void setSceneTime(int t);

// Draws the frame as 510 tiles of 64 × 64 pixels, bottom row first, each row
// left to right, and waits with glFinish for each tile to complete before the
// next is drawn.
void drawTiles();

// Copies the finished frame into frameBuffer.
void readFrame();

// All of the above for the frame at time t, with sceneProgram bound first:
// what the preview tool and the benchmark render.
void renderFrame(int t);
