#include "machine/opl2/opl2_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace opl2::detail {

int logSinRom(int x) {
    double s = std::sin((x + 0.5) * std::numbers::pi / 512.0);
    return int(std::lround(-std::log2(s) * 256.0));
}

int expRom(int x) { return int(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0)); }

int expOutput(int a) {
    if (a > 4095) a = 4095;
    // The exp ROM is read reversed; the integer part of a is a right shift.
    return ((1024 + expRom(255 - (a & 255))) * 2) >> (a >> 8);
}

namespace {

Tables buildTables() {
    Tables t{};
    for (int p = 0; p < 1024; ++p) {
        int quarterIndex = p & 255;
        bool falling = (p & 256) != 0;  // second and fourth quarters mirror
        int ls = logSinRom(falling ? 255 - quarterIndex : quarterIndex);
        bool secondHalf = (p & 512) != 0;
        t.waveform[0][p] = uint16_t(secondHalf ? ls + kNegative : ls);
        t.waveform[1][p] = uint16_t(secondHalf ? kZeroLog : ls);
        t.waveform[2][p] = uint16_t(ls);
        t.waveform[3][p] = uint16_t(falling ? kZeroLog : logSinRom(quarterIndex));
    }
    for (auto& w : t.waveform)
        for (int i = 1024; i < kWaveRegionSize; ++i) w[i] = w[i - 1024];
    for (int x = 0; x < 256; ++x) {
        int ls = logSinRom(x);
        if (x < 64) t.logSinWords[x] = uint16_t(ls);
        else t.logSinBytes[x] = uint8_t(x < 128 ? ls - 128 : ls);              // 1..224, 0..127
        t.expBytes[x] = uint8_t(4088 - 8 * x - (1024 + expRom(255 - x)) * 2);  // 0..176
    }
    for (int a = 0; a < kNegative; ++a) {
        int m = expOutput(a);
        t.output[a] = int16_t(m);
        t.output[kNegative + a] = int16_t(~m);
    }
    return t;
}

}  // namespace

const Tables& tables() {
    static const Tables instance = buildTables();
    return instance;
}

// 23-bit maximal-length LFSR, x^23 + x^9 + 1: bit i holds the sequence bit i
// steps ahead, s[k+23] = s[k] ^ s[k+14], so up to 9 steps go at once. (The
// mirror image, s[k+23] = s[k] ^ s[k+9], runs the same sequence backwards:
// measured against a die-level model, which runs it this way.) An all-zero
// register gets a 1 injected (from a non-zero seed it never occurs).
namespace {

constexpr uint32_t kNoisePeriod = (1u << 23) - 1;

uint32_t shiftNoise(uint32_t noise, uint32_t steps) {
    while (steps > 0) {
        uint32_t n = std::min<uint32_t>(steps, 9);
        uint32_t fresh = (noise ^ (noise >> 14)) & ((1u << n) - 1);
        noise = (noise >> n) | (fresh << (23 - n));
        steps -= n;
    }
    return noise;
}

// The shift is linear over GF(2): a 23x23 bit matrix, kept as the images of
// the 23 unit vectors. jumpMatrices()[j] advances by 2^j steps.
using NoiseMatrix = std::array<uint32_t, 23>;

uint32_t applyMatrix(const NoiseMatrix& m, uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 23; ++i)
        if (v & (1u << i)) r ^= m[size_t(i)];
    return r;
}

const std::array<NoiseMatrix, 23>& jumpMatrices() {
    static const std::array<NoiseMatrix, 23> powers = [] {
        std::array<NoiseMatrix, 23> p{};
        for (int i = 0; i < 23; ++i) p[0][size_t(i)] = shiftNoise(1u << i, 1);
        for (int j = 1; j < 23; ++j)
            for (int i = 0; i < 23; ++i)
                p[size_t(j)][size_t(i)] = applyMatrix(p[size_t(j) - 1], p[size_t(j) - 1][size_t(i)]);
        return p;
    }();
    return powers;
}

}  // namespace

uint32_t advanceNoise(uint32_t noise, uint32_t steps) {
    if (steps <= 9 * 24) {
        noise = shiftNoise(noise, steps);
    } else {
        steps %= kNoisePeriod;
        const auto& powers = jumpMatrices();
        for (int j = 0; j < 23; ++j)
            if (steps & (1u << j)) noise = applyMatrix(powers[size_t(j)], noise);
    }
    return noise == 0 ? 1 : noise;
}

}  // namespace opl2::detail
