#include "platform/opl2/opl2_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace opl2::detail {

int logSinRom(int x) {
    double s = std::sin((x + 0.5) * std::numbers::pi / 512.0);
    return int(std::lround(-std::log2(s) * 256.0));
}

int expRom(int x) {
    return int(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0));
}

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
        t.waveform[0][p] = int16_t(secondHalf ? ls + kNegative : ls);
        t.waveform[1][p] = int16_t(secondHalf ? kZeroLog : ls);
        t.waveform[2][p] = int16_t(ls);
        t.waveform[3][p] = int16_t(falling ? kZeroLog : logSinRom(quarterIndex));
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
// steps ahead, s[k+23] = s[k] ^ s[k+9], so up to 14 steps go at once. An
// all-zero register gets a 1 injected (from a non-zero seed it never occurs).
uint32_t advanceNoise(uint32_t noise, uint32_t steps) {
    while (steps > 0) {
        uint32_t n = std::min<uint32_t>(steps, 14);
        uint32_t fresh = (noise ^ (noise >> 9)) & ((1u << n) - 1);
        noise = (noise >> n) | (fresh << (23 - n));
        steps -= n;
    }
    return noise == 0 ? 1 : noise;
}

// YM3014B serial format: 3-bit exponent, 10-bit mantissa. The exponent is
// the smallest e in 1..7 with |v'| < 2^(8+e) (v' the ones'-complement
// magnitude), and the low e-1 bits are lost, truncating toward -infinity.
int16_t dacRoundTrip(int32_t v) {
    uint32_t magnitude = uint32_t(v >= 0 ? v : ~v);
    int bits = 32 - std::countl_zero(magnitude | 1);
    int dropped = std::max(0, bits - 9);
    return int16_t(v & ~((1 << dropped) - 1));
}

}  // namespace opl2::detail
