// Frame rates as exact fractions, and the clock arithmetic built on them.
//
// Machine time is an integer count of PIT clocks; frame n of a run at F
// frames per second ends at floor(n x 1 193 182 / F) clocks, computed from
// the fraction itself, so nothing drifts however long the run.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace frontend {

struct Fraction {
    uint64_t numerator = 0;
    uint64_t denominator = 1;

    double toDouble() const { return double(numerator) / double(denominator); }
    std::string toString() const;  // "70" or "30000/1001", reduced
};

// One frame per VGA refresh: 25.175 MHz / (800 x 449), about 70.086.
constexpr Fraction kVgaRefreshRate{25175000, 800 * 449};

// Parses a positive number written as an integer ("70"), a decimal ("70.086")
// or a fraction ("30000/1001"). Numerator and denominator must each stay
// below 2^32 once written as a fraction; zero and anything else is refused.
std::optional<Fraction> parsePositiveFraction(const std::string& text);
// The same, zero allowed (for lengths such as --seconds 0).
std::optional<Fraction> parseNonNegativeFraction(const std::string& text);
// A whole number 0..max, digits only.
std::optional<uint64_t> parseCount(const std::string& text, uint64_t max);

// PIT clock at which frame `frame` (counted from 1; 0 is the start) ends.
uint64_t pitClocksAtFrameEnd(uint64_t frame, Fraction framesPerSecond);
// Wall-clock nanoseconds from the start at which frame `frame` ends.
uint64_t nanosecondsAtFrameEnd(uint64_t frame, Fraction framesPerSecond);
// Whole frames in `seconds` at `framesPerSecond`, rounded to nearest (half up).
uint64_t framesInSeconds(Fraction seconds, Fraction framesPerSecond);

}  // namespace frontend
