// The renderer's fingerprint and the encoder's versions as this host gives
// them, asked once per host and build: the answers are kept (answer_cache.h)
// under keys that hold everything they depend on, so that a segment on a
// host that asked before draws no probe tiles, builds none of the programs
// its frames do not use, and runs no ffmpeg to ask.
#pragma once

#include <string>

#include "frame_render.h"
#include "problem.h"

// What the fingerprint at `size` depends on in this process, its graphics
// context open: the program's own digest and the scene shader's, every
// shared library loaded (path, device, inode, size, modification time), the
// GL renderer's names, the CPU's model and flags, the number of cores, the
// settings of the environment the GL stack reads (GALLIUM_, LP_, MESA_ and
// the like), and the size.
std::string rendererKey(const FrameSize& size);

// What the encoder's versions depend on: the ffmpeg that PATH finds and
// every library it loads, each by path, device, inode, size and modification
// time (as the dynamic loader lists them, without running ffmpeg). "" where
// that cannot be known: no ffmpeg, or one that is not an ELF program (a
// script could run any ffmpeg).
std::string encoderKey();

// rendererFingerprint, or the answer kept for this host and build.
Problem fingerprintHere(SceneRenderer& scene, std::string& fingerprint);

// encoderVersions, or the answer kept for this ffmpeg and its libraries.
Problem encoderVersionsHere(std::string& versions);
