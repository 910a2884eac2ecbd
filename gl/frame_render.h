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
#include "tile_plan.h"

// All that draws the frames of one size: the graphics context with its
// drawable, the frame as read back, the tiles, and the scene programs.
struct SceneRenderer {
    GraphicsContext context;
    FrameSize size;
    // One frame as read back: size.height rows of size.width RGB pixels,
    // bottom row first, no gap between rows; made once, reused for every
    // frame.
    std::vector<unsigned char> frame;
    // A band of whole RGBA rows the read-back passes through (readFrame).
    std::vector<unsigned char> rgbaBand;
    std::vector<TileRect> tiles;     // tileGrid(size), in drawing order
    std::vector<TileReach> reaches;  // the screen positions of each tile's pixels (tile_plan.h)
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

// Builds the programs that frames `first` to `last` of the capture are drawn
// with (programsOfFrames), so that none is built while they are drawn.
Problem buildProgramsOfFrames(SceneRenderer& renderer, int first, int last);

// The frame at time t as the capture renders it, into renderer.frame: drawn
// tile by tile (drawFrame) and read back, or, where the scene is black, all
// zero bytes without drawing (the scene's own black). The Problem says why
// a program it needed could not be built.
Problem renderFrame(SceneRenderer& renderer, int t);

// Reads the frame drawn last in the current context's drawable into
// renderer.frame (its bottom row first, as glReadPixels gives it), finishing
// its drawing. The renderer is prepared for the drawable's size
// (prepareFrames).
void readFrame(SceneRenderer& renderer);

// The SHA-256 of renderer.frame's bytes: the frame last rendered.
std::string frameDigest(const SceneRenderer& renderer);

// Draws only the tiles `which` (indices into renderer.tiles) of the frame at
// time t, as renderFrame draws them (drawFrame), and appends each tile's
// bytes as read back (RGB, its rows bottom first, cut at the frame's edges)
// to `bytes`, in the order of `which`. Where the scene is black, nothing is
// drawn and the tiles are zero bytes.
Problem renderTiles(SceneRenderer& renderer, int t, const std::vector<int>& which, std::vector<unsigned char>& bytes);

// The index into the tiles of a frame of `size` of the tile that holds the
// pixel (x, y) from the lower left.
int tileAt(const FrameSize& size, int x, int y);

// The frame at time t drawn with `program` however it is, every tile of it,
// and read back into renderer.frame: for comparing programs.
void renderFrameWith(SceneRenderer& renderer, const SceneProgram& program, int t);

// How every frame and every set of tiles is drawn: the tiles `which` (indices
// into renderer.tiles, all of them when it is empty) of the frame at time t
// (before 104 s), each by the program its tile plan names (tile_plan.h),
// built where it is not yet. Each program is set up for the frame once: the
// lit layers of the frame if it reads them (worked out once for the
// frame), its V set to (renderer.size, t), its frame constants if it takes
// them (worked out once for the frame); then its tiles are drawn in their
// order, each finished (glFinish) before the next is drawn where
// finishEachTile says so. Nothing is read back.
Problem drawFrame(SceneRenderer& renderer, int t, const std::vector<int>& which = {});
