// Drawing frames of the scene and reading them back: the renderer a process
// opens to render frames, which the caller owns and passes, the tile loop
// and the read-back.
#pragma once

#include <string>
#include <vector>

#include "graphics_context.h"
#include "picture_format.h"
#include "problem.h"
#include "scene_program.h"
#include "tile_grid.h"

// All that draws the frames of one size: the graphics context with its
// drawable, the frame as read back, the tiles, and the scene programs.
struct SceneRenderer {
    GraphicsContext context;
    FrameSize size;
    // One frame as read back: size.height rows of size.width RGB pixels,
    // bottom row first, no gap between rows; made once, reused for every
    // frame.
    std::vector<unsigned char> frame;
    std::vector<TileRect> tiles;   // tileGrid(size), in drawing order
    // Whether each tile is finished (glFinish) before the next is drawn: on
    // a GPU yes, so that no one submission runs long enough for the driver
    // to take the device for hung; on a software rasterizer no (see
    // drawFrameTiles). Either way every pixel is shaded alike: the bytes
    // read back are the same.
    bool finishEachTile = true;
    ScenePrograms programs;
};

// Sets the renderer's size, and makes its frame and tiles for it, and
// finishEachTile for the current context's renderer. The drawable must be
// of the same size (openGraphicsContext).
void prepareFrames(SceneRenderer& renderer, const FrameSize& size);

// Opens all that a process needs to render frames of `size`: the graphics
// context with its drawable (openGraphicsContext), the scene's programs
// (createScenePrograms) and the frames (prepareFrames). The Problem says
// which of them failed, and why.
Problem openSceneRenderer(SceneRenderer& renderer, const FrameSize& size = {});

// The frame at time t as the capture renders it, into renderer.frame: drawn
// with the program of its act (sceneProgramAt) and read back, or, where the
// scene is black, all zero bytes without drawing (the scene's own black).
void renderFrame(SceneRenderer& renderer, int t);

// The SHA-256 of renderer.frame's bytes: the frame last rendered.
std::string frameDigest(const SceneRenderer& renderer);

// Draws only the tiles of the frame at time t that hold the pixels `points`
// ({x, y} from the lower left), as renderFrame draws them (drawFrameTiles
// with the program of its act), and appends each tile's bytes as read back
// (RGB, its rows bottom first, cut at the frame's edges) to `bytes`. Where
// the scene is black, nothing is drawn and the tiles are zero bytes.
void renderTilesAt(SceneRenderer& renderer, int t, const int (*points)[2], int count,
                   std::vector<unsigned char>& bytes);

// The frame at time t drawn with `program` however it is, and read back
// into renderer.frame: for comparing programs. Drawn by drawFrameTiles with
// every tile of the frame.
void renderFrameWith(SceneRenderer& renderer, const SceneProgram& program, int t);

// How every frame and every tile is drawn, the one place that sets a
// program up for a frame: the lit layers of the frame at time t if
// `program` reads them, its V set to (renderer.size, t), its frame constants
// if it takes them; then the tiles `which` in their order, each finished
// (glFinish) before the next is drawn where finishEachTile says so. Nothing
// is read back.
void drawFrameTiles(const SceneRenderer& renderer, const SceneProgram& program, int t,
                    const std::vector<TileRect>& which);
