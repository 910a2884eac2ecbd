/*
 * Steps a simulated clock by fixed amounts per frame, independent of real time.
 */
#include "frame_clock.h"


FrameTime beginFrame(FrameClock& clock)
{
    FrameTime time;
    time.t = int(clock.TStart);   // truncation toward zero
    // Stepped before the copy, unlike TStart, so a frame sees its own 16 already added.
    clock.OldTStart += 16;
    time.TStart = clock.TStart;
    time.OldTStart = clock.OldTStart;
    time.Frame = clock.Frame;
    clock.TStart += FRAME_STEP_MS;
    clock.Frame += 1;
    return time;
}

bool captureLimitReached(const FrameClock& clock)
{
    return clock.Frame * (1.0 / 60) >= CAPTURE_LIMIT_SECONDS;
}
