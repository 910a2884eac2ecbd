// The captured picture as it travels from the read-back to the encoder.
#pragma once

constexpr int FRAME_WIDTH = 1920;
constexpr int FRAME_HEIGHT = 1080;
constexpr int FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT * 3;   // 6220800: RGB, bottom row first
constexpr int FRAMES_PER_SECOND = 60;
