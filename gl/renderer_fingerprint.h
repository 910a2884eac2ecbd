// What decides the bytes of a frame as this process draws it, for the
// records of segments: a fingerprint of the renderer's actual output, the
// scene shader's text, and the renderer's names.
#pragma once

#include <string>
#include <vector>

#include "frame_render.h"

// The times of the frames the fingerprint draws tiles of: across the first
// act's stretches (the slices alone; with the contour lines; with the light
// points, twice; with the terrain surface, twice, the second at the closing
// circle) and the second act, so that every scene program the frames are
// drawn with (sceneProgramAt) draws some of it.
constexpr int FINGERPRINT_TIMES[] = {5000, 20000, 33000, 40000, 50000, 58383, 85000};

// The tiles (indices into tileGrid's) the fingerprint draws of the frame at
// time t in a frame of `size`: those of the middle of the picture, where
// every layer shows, and of two points beside it, then the first tile that
// each program of the frame's tile plan draws, so that every program the
// frames are drawn with draws some tile of it.
std::vector<int> fingerprintTiles(const FrameSize& size, const std::vector<TileReach>& reaches, int t);

// The SHA-256 of the tiles fingerprintTiles names of frames at
// FINGERPRINT_TIMES, drawn as the frames are drawn (renderTiles: the lit
// layers and frame constants of each frame set) at the size of the frames
// prepared. Two
// processes whose fingerprints match compute those pixels alike to the bit:
// another driver, compiler or CPU that computes otherwise gives another
// fingerprint, one that computes alike (wider or narrower vectors with the
// same results) the same.
Problem rendererFingerprint(SceneRenderer& renderer, std::string& fingerprint);

// The SHA-256 of the scene shader's text.
std::string sceneShaderDigest();

// The GL renderer and version, as the driver names them:
// "llvmpipe (LLVM 15.0.6, 256 bits); 4.5 (Compatibility Profile) Mesa 22.3.6".
std::string rendererNames();

// For --version --verbose: opens a small graphics context of its own and
// says "renderer: <GL renderer>" and "OpenGL: <version>" (which names Mesa),
// a line each, or why it cannot.
std::string graphicsVersions();
