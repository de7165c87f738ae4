/*
 * Gives each frame a deadline counted from the start of the schedule, so one late frame does not
 * delay those after it.
 */
#include "frontend/frame_pacer.h"

namespace frontend {

FramePacer::Clock::time_point FramePacer::nextDeadline(Clock::time_point now) {
    if (!started_) {
        started_ = true;
        start_ = now;
        frame_ = 0;
    }
    ++frame_;
    const auto at = [&](uint64_t frame) {
        return start_ + std::chrono::nanoseconds(nanosecondsAtFrameEnd(frame, framesPerSecond_));
    };
    // At 50 frames a second, frame 10 restarts the schedule once now is past 280 ms.
    if (now > at(frame_ + kMaxLagFrames)) {
        start_ = now;
        frame_ = 1;
    }
    return at(frame_);
}

}  // namespace frontend
