// What decides the bytes of a frame as this process draws it, for the
// records of segments: a fingerprint of the renderer's actual output, the
// scene shader's text, and the renderer's names.
#pragma once

#include <string>

// The SHA-256 of a few tiles of frames in both acts, drawn as the frames
// are drawn (renderTilesAt) at the size of the frames prepared. Two
// processes whose fingerprints match compute those pixels alike to the bit:
// another driver, compiler or CPU that computes otherwise gives another
// fingerprint, one that computes alike (wider or narrower vectors with the
// same results) the same. Needs the scene renderer open (openSceneRenderer).
std::string rendererFingerprint();

// The SHA-256 of the scene shader's text.
std::string sceneShaderDigest();

// The GL renderer and version, as the driver names them:
// "llvmpipe (LLVM 15.0.6, 256 bits); 4.5 (Compatibility Profile) Mesa 22.3.6".
std::string rendererNames();

// For --version --verbose: opens a small graphics context of its own and
// says "renderer: <GL renderer>" and "OpenGL: <version>" (which names Mesa),
// a line each, or why it cannot.
std::string graphicsVersions();
