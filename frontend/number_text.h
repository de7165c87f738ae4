// Numbers as the tools' command lines take them: plain digits, exact
// values, nothing a locale, a sign or an exponent could change.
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

// A whole number 0..max, digits only.
std::optional<uint64_t> parseCount(const std::string& text, uint64_t max);

// A number 0 or above, exactly: an integer ("70"), a decimal ("70.086", at
// most nine places) or a fraction ("30000/1001"). The number stays below
// 2^32, and a fraction's numerator and denominator do too once reduced (a
// decimal's numerator may be larger: 9999.99999999 is 999999999999/10^8);
// anything else is refused.
std::optional<Fraction> parseNonNegativeFraction(const std::string& text);
// The same, zero refused.
std::optional<Fraction> parsePositiveFraction(const std::string& text);
// Either, and also refused above `max` (compared exactly).
std::optional<Fraction> parseNonNegativeFraction(const std::string& text, uint64_t max);
std::optional<Fraction> parsePositiveFraction(const std::string& text, uint64_t max);

}  // namespace frontend
