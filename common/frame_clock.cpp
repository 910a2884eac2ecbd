/*
 * Steps a clock frame by frame and also looks frames up by number, both through beginFrame, so a
 * frame reached directly gets the same time as one reached in order.
 */
#include "frame_clock.h"

#include <array>
#include <cstddef>

FrameTime beginFrame(FrameClock& clock)
{
    FrameTime time;
    time.t = int(clock.TStart);   // truncation toward zero
    // Advanced before it is copied, unlike TStart: frame 0 reports 16 beside a TStart of 0.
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

namespace {

// TStart before each frame of the capture and after its last, the running
// sum as beginFrame makes it.
const std::array<double, CAPTURE_FRAME_COUNT + 1>& frameStarts()
{
    static const std::array<double, CAPTURE_FRAME_COUNT + 1> starts = [] {
        std::array<double, CAPTURE_FRAME_COUNT + 1> sums{};
        FrameClock clock;
        // Summed step by step, since frame * FRAME_STEP_MS could round differently and truncate to
        // another millisecond.
        for (double& start : sums) {
            start = clock.TStart;
            beginFrame(clock);
        }
        return sums;
    }();
    return starts;
}

}  // namespace

FrameClock clockAt(int frame)
{
    FrameClock clock;
    clock.TStart = frameStarts()[std::size_t(frame)];
    clock.OldTStart = 16 * frame;
    clock.Frame = frame;
    return clock;
}

FrameTime frameTime(int frame)
{
    FrameClock clock = clockAt(frame);
    return beginFrame(clock);
}
