// The frame times of the capture: a running double sum of FRAME_STEP_MS,
// truncated to whole milliseconds for the shader.
#pragma once

// 1000/60 rounded to double: added to TStart after every frame.
constexpr double FRAME_STEP_MS = 16.666666666666668;

// The capture stops once Frame/60 reaches the rendered soundtrack's length,
// MAX_SAMPLES / SAMPLE_RATE = 5360160 / 44100 seconds.
constexpr double CAPTURE_LIMIT_SECONDS = 121.54557823129252;

// The frames a capture without Escape writes: 7293 × (1/60) is the first
// product that is not below the limit.
constexpr int CAPTURE_FRAME_COUNT = 7293;

struct FrameClock {
    double TStart = 0.0;   // this frame's time in milliseconds, a running sum
    int OldTStart = 0;     // grows by 16 before each frame's line; only printed
    int Frame = 0;         // index of the next frame
};

// What one frame's console line shows, and the time the shader gets.
struct FrameTime {
    double TStart;
    int OldTStart;
    int Frame;
    int t;                 // TStart truncated toward zero
};

// Takes the next frame from the clock: t from the current TStart, OldTStart
// advanced before it is reported, then TStart and Frame advanced for the
// frame after.
FrameTime beginFrame(FrameClock& clock);

// True once the frames taken so far cover the rendered soundtrack: the
// capture ends after that frame.
bool captureLimitReached(const FrameClock& clock);

// The clock as it stands before frame `frame` (0 to CAPTURE_FRAME_COUNT)
// of a clock started at frame 0: its TStart the running sum of the frames
// before it. The sums are made once, for every frame of the capture, so that
// no one replays the clock from frame 0 to reach a frame.
FrameClock clockAt(int frame);

// Frame `frame`'s time (0 to CAPTURE_FRAME_COUNT - 1): its line and the
// time the shader gets, as the clock gives them.
FrameTime frameTime(int frame);
