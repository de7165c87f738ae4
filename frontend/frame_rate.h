// Frame rates as exact fractions, and the clock arithmetic built on them.
//
// Machine time is an integer count of PIT clocks; frame n of a run at F
// frames per second ends at floor(n x 1 193 182 / F) clocks, computed from
// the fraction itself, so nothing drifts however long the run.
#pragma once

#include <stdint.h>

#include "frontend/number_text.h"

namespace frontend {

// Rates and lengths are written as the command lines take them.
using frontend::Fraction;
using frontend::parseCount;
using frontend::parseNonNegativeFraction;
using frontend::parsePositiveFraction;

// The fastest machine time the tools take (--fps).
constexpr uint64_t kMaxFramesPerSecond = 10000;

// One frame per VGA refresh: 25.175 MHz / (800 x 449), about 70.086.
constexpr Fraction kVgaRefreshRate{25175000, 800 * 449};

// PIT clock at which frame `frame` (counted from 1; 0 is the start) ends.
uint64_t pitClocksAtFrameEnd(uint64_t frame, Fraction framesPerSecond);
// Wall-clock nanoseconds from the start at which frame `frame` ends.
uint64_t nanosecondsAtFrameEnd(uint64_t frame, Fraction framesPerSecond);
// Whole frames in `seconds` at `framesPerSecond`, rounded to nearest (half up).
uint64_t framesInSeconds(Fraction seconds, Fraction framesPerSecond);

}  // namespace frontend
