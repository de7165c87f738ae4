/*
 * Converts frame numbers and lengths in exact integer arithmetic: products are formed in 128 bits
 * and divided once, at the end.
 */
#include "frontend/frame_rate.h"

#include "machine/pc_machine.h"

namespace frontend {

namespace {

using Wide = unsigned __int128;

}  // namespace

uint64_t pitClocksAtFrameEnd(uint64_t frame, Fraction framesPerSecond) {
    // The rate must not be zero, since its numerator is the divisor.
    const Wide clocks = Wide(frame) * machine::kPitClockHz * framesPerSecond.denominator;
    return uint64_t(clocks / framesPerSecond.numerator);
}

uint64_t nanosecondsAtFrameEnd(uint64_t frame, Fraction framesPerSecond) {
    const Wide ns = Wide(frame) * 1000000000u * framesPerSecond.denominator;
    return uint64_t(ns / framesPerSecond.numerator);
}

uint64_t framesInSeconds(Fraction seconds, Fraction framesPerSecond) {
    // floor(s * f + 1/2) = floor((2 sn fn + sd fd) / (2 sd fd))
    const Wide product = Wide(seconds.numerator) * framesPerSecond.numerator;
    const Wide divisor = Wide(seconds.denominator) * framesPerSecond.denominator;
    // Half a second at 25 frames a second is 12.5 frames: (2 * 25 + 2) / 4 gives 13.
    return uint64_t((2 * product + divisor) / (2 * divisor));
}

}  // namespace frontend
