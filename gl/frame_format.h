// The size and timing of the captured picture.
#pragma once

constexpr int FRAME_WIDTH = 1920;
constexpr int FRAME_HEIGHT = 1080;
constexpr int TILE_SIZE = 64;
constexpr int FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT * 3;   // 6220800: RGB, bottom row first

// 1000/60 rounded to double: added to TStart after every frame.
constexpr double FRAME_STEP_MS = 16.666666666666668;

// The capture stops once Frame/60 reaches the rendered soundtrack's length,
// MAX_SAMPLES / SAMPLE_RATE = 5360160 / 44100 seconds.
constexpr double CAPTURE_LIMIT_SECONDS = 121.54557823129252;

// The frames a capture without Escape writes: 7293 × (1/60) is the first
// product that is not below the limit.
constexpr int CAPTURE_FRAME_COUNT = 7293;
