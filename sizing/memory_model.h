// What the processes of a capture hold in memory at their peak: a render
// process (a render worker, or the program where it renders its frames
// itself) at a picture size, and an encoder (the capture's stream or the web
// stream) at a size and a thread count. The figures are the peaks measured
// by bench/capture/memory_bench (docs/performance.md, "Memory"), as lines
// through the sizes measured; each grows with the picture's pixels, and an
// encoder's with its threads too, since each x264 thread holds frames of
// its own.
#pragma once

#include <cstdint>

#include "file_names.h"
#include "picture_format.h"

// A render process at its peak: its graphics context and scene programs,
// the frame it draws and the band it reads back, and a render worker's
// ring of frames' tails sent by their pages (frame_pipes.h), which a
// program that renders its frames itself does without.
uint64_t renderProcessBytes(const FrameSize& size);

// A program that holds a renderer but leaves the drawing to its render
// workers (the capture, a segment), its own part of it.
uint64_t hostProcessBytes(const FrameSize& size);

// An encoder of `stream` with `threads` threads at its peak.
uint64_t encoderBytes(const FrameSize& size, VideoStream stream, int threads);

// What a run holds: `workers` render workers beside its program (1: the
// program draws the frames itself), an encoder of each of `streams` (the
// capture's, then the web stream's) with `threads` threads, and
// `otherBytes` that its program holds besides.
uint64_t runBytes(const FrameSize& size, int workers, int streams, int threads, uint64_t otherBytes);

// The memory a run keeps free beyond what it holds: what the measurements
// vary by, and what the system's caches and the programs' own small
// allocations take.
uint64_t memoryMargin(uint64_t runBytes);
