#include "platform/opl2/opl2_tables.h"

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

}  // namespace opl2::detail
