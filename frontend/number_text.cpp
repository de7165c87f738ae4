/*
 * Parses unsigned integers, decimals and fractions into exact reduced fractions, returning an
 * empty optional for whatever is refused. Every form goes through one digit parser, whose length
 * limit keeps the value within 64 bits. The variants that refuse zero or apply a maximum run the
 * plain parser first and then test its result.
 */
#include "frontend/number_text.h"

#include <numeric>

namespace frontend {

namespace {

constexpr uint64_t kFractionLimit = uint64_t(1) << 32;

std::optional<Fraction> reduced(uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) return std::nullopt;
    // Zero is divided by its own denominator, so 0/7 becomes 0/1.
    const uint64_t g = numerator == 0 ? denominator : std::gcd(numerator, denominator);
    Fraction f{numerator / g, denominator / g};
    // The limit applies after reduction: 6000000000/2 is accepted as 3000000000/1.
    if (f.numerator >= kFractionLimit || f.denominator >= kFractionLimit) return std::nullopt;
    return f;
}

// Digits only, no sign, no exponent; at most 18 so the value fits.
std::optional<uint64_t> parseDigits(const std::string& text) {
    // Refusing empty text here is what makes "/5" and "7/" fail.
    if (text.empty() || text.size() > 18) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

}  // namespace

std::string Fraction::toString() const {
    if (denominator == 1) return std::to_string(numerator);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::optional<uint64_t> parseCount(const std::string& text, uint64_t max) {
    auto value = parseDigits(text);
    // Leading zeros are accepted, so "007" is 7.
    if (!value || *value > max) return std::nullopt;
    return value;
}

std::optional<Fraction> parseNonNegativeFraction(const std::string& text) {
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        const auto numerator = parseDigits(text.substr(0, slash));
        const auto denominator = parseDigits(text.substr(slash + 1));
        if (!numerator || !denominator) return std::nullopt;
        return reduced(*numerator, *denominator);
    }
    const size_t point = text.find('.');
    if (point == std::string::npos) {
        const auto whole = parseDigits(text);
        if (!whole) return std::nullopt;
        return reduced(*whole, 1);
    }
    const std::string wholePart = text.substr(0, point);
    const std::string fractionPart = text.substr(point + 1);
    if (fractionPart.empty() || fractionPart.size() > 9) return std::nullopt;
    // Both parts are read as one number over a power of ten: "70.086" is 70086/1000, reduced to
    // 35043/500. Together they may have at most 18 digits.
    const auto digits = parseDigits(wholePart + fractionPart);
    // An empty whole part counts as 0, so ".5" is 1/2, while "5." was refused above.
    const auto whole = wholePart.empty() ? std::optional<uint64_t>(0) : parseDigits(wholePart);
    if (!digits || !whole || *whole >= kFractionLimit) return std::nullopt;
    uint64_t scale = 1;
    for (size_t i = 0; i < fractionPart.size(); ++i) scale *= 10;
    // Below 2^32 and at most nine places: the denominator is at most 10^9,
    // and every product the clocks make of it still fits their 128 bits.
    const uint64_t g = *digits == 0 ? scale : std::gcd(*digits, scale);
    return Fraction{*digits / g, scale / g};
}

std::optional<Fraction> parsePositiveFraction(const std::string& text) {
    auto f = parseNonNegativeFraction(text);
    if (!f || f->numerator == 0) return std::nullopt;
    return f;
}

namespace {

// The denominator is below 2^32, so for any max below 2^32 the product fits.
std::optional<Fraction> atMost(std::optional<Fraction> f, uint64_t max) {
    // Multiplying instead of dividing keeps the comparison exact: with max 60, 60001/1000 is
    // refused because 60001 exceeds 60000. An already empty result passes through.
    if (f && f->numerator > max * f->denominator) return std::nullopt;
    return f;
}

}  // namespace

std::optional<Fraction> parseNonNegativeFraction(const std::string& text, uint64_t max) {
    return atMost(parseNonNegativeFraction(text), max);
}

std::optional<Fraction> parsePositiveFraction(const std::string& text, uint64_t max) {
    return atMost(parsePositiveFraction(text), max);
}

}  // namespace frontend
