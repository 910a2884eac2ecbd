// The captured picture as it travels from the read-back to the encoder: its
// size, and its frame rate.
#pragma once

#include <cstddef>
#include <string>

#include "problem.h"

constexpr int FRAME_WIDTH = 1920;    // the size the capture has without --size
constexpr int FRAME_HEIGHT = 1080;
constexpr int FRAMES_PER_SECOND = 60;

// The sizes a frame may have: the scene keeps the picture's horizontal
// extent whatever the size and shows more or less of it upwards and
// downwards, so any aspect ratio works; a tile is 64 pixels, and 8K
// (7680 × 4320) is the most any encoder or player takes.
constexpr int MIN_FRAME_SIDE = 64;
constexpr int MAX_FRAME_WIDTH = 7680;
constexpr int MAX_FRAME_HEIGHT = 4320;

struct FrameSize {
    int width = FRAME_WIDTH;
    int height = FRAME_HEIGHT;

    // A frame's bytes: RGB, bottom row first, the rows with no gap.
    size_t bytes() const { return size_t(width) * size_t(height) * 3; }
    // "1920x1080", as the encoder and the file names write it.
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
    bool operator==(const FrameSize&) const = default;
};

// Reads "WxH" (digits only) into `size`. The Problem says why a text is no
// size or a size cannot work.
Problem parseFrameSize(const char* text, FrameSize& size);
