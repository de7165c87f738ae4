// Frame pacing on the wall clock: frame n ends n / F seconds after the start,
// computed from the exact fraction, so the rate does not drift. A run that
// fell far behind (the window was dragged, the machine stalled) starts its
// schedule afresh rather than racing to catch up.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

#include "frontend/frame_rate.h"

namespace frontend {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(Fraction framesPerSecond) : framesPerSecond_(framesPerSecond) {}

    // Sleeps until the current frame's slot is over, in slices of at most
    // kWaitSlice, asking `stop` after each (once, without sleeping, when the
    // slot is already over): whatever the frame rate, a key or a close
    // request is answered within a slice, and what `stop` takes in at the
    // end is there for the next frame. Returns false when
    // `stop` cut the wait short; the schedule then starts afresh with the
    // next frame, which gets a whole slot.
    template <typename Stop>
    bool waitForFrameEnd(Stop stop);

    // Where the schedule stands: pure, for tests. Returns the time to sleep
    // until; restarts the schedule (start = now, frame 1) when `now` is more
    // than kMaxLagFrames past the slot.
    Clock::time_point nextDeadline(Clock::time_point now);

    static constexpr uint64_t kMaxLagFrames = 4;
    static constexpr std::chrono::milliseconds kWaitSlice{50};

private:
    Fraction framesPerSecond_;
    bool started_ = false;
    Clock::time_point start_{};
    uint64_t frame_ = 0;
};

template <typename Stop>
bool FramePacer::waitForFrameEnd(Stop stop) {
    const Clock::time_point deadline = nextDeadline(Clock::now());
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now < deadline) std::this_thread::sleep_until(std::min(deadline, now + kWaitSlice));
        if (stop()) {
            started_ = false;
            return false;
        }
        if (Clock::now() >= deadline) return true;
    }
}

}  // namespace frontend
