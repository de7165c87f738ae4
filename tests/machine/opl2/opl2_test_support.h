// Helpers shared by the OPL2 tests: a chip with WSE on and the plain
// (untruncated) sum, lone-operator set-ups, and signal measurements.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "machine/opl2/opl2.h"

namespace opl2test {

constexpr double kFs = opl2::kSampleRateHz;

// Channel 0's operators: modulator at offset 0x00 (slot 0), carrier 0x03 (slot 3).
constexpr int kModulatorSlot = 0;
constexpr int kCarrierSlot = 3;
// The rhythm-mode tom: channel 8's modulator (offset 0x12, slot 14) sounds
// alone, unmodulated and doubled, so the output is twice one operator.
constexpr uint8_t kTomOffset = 0x12;
constexpr int kTomSlot = 14;

struct Pitch {
    int fNumber;
    int block;
};
// F 512, block 7, MULT 1: increment 32768, 64 phase units a sample, so the
// samples after a key-on visit phases 64, 128, ... 960, 0 exactly.
constexpr Pitch kPhaseStep64 = {512, 7};

inline std::vector<int16_t> run(opl2::Chip& chip, size_t count) {
    std::vector<int16_t> out(count);
    chip.generate(out.data(), count);
    return out;
}

inline opl2::Chip makeChip() {
    opl2::Chip chip;
    chip.setDacTruncation(false);
    chip.writeRegister(opl2::kRegTest, opl2::kWaveformSelectEnable);
    return chip;
}

inline void writeChannelPitch(opl2::Chip& chip, int channel, Pitch p, bool keyOn) {
    chip.writeRegister(uint8_t(opl2::kRegFNumberLow + channel), uint8_t(p.fNumber & 0xFF));
    chip.writeRegister(uint8_t(opl2::kRegKeyBlock + channel),
                       opl2::keyBlockByte(keyOn, uint8_t(p.block), p.fNumber));
}

struct OperatorSetup {
    uint8_t reg20 = 0x21;  // EGT, MULT 1
    uint8_t reg40 = 0x00;  // loudest
    uint8_t reg60 = 0xF0;  // instant attack, no decay
    uint8_t reg80 = 0x00;
    uint8_t regE0 = 0x00;
};

inline void writeOperator(opl2::Chip& chip, uint8_t offset, const OperatorSetup& s) {
    chip.writeRegister(uint8_t(opl2::kRegCharacter + offset), s.reg20);
    chip.writeRegister(uint8_t(opl2::kRegLevels + offset), s.reg40);
    chip.writeRegister(uint8_t(opl2::kRegAttackDecay + offset), s.reg60);
    chip.writeRegister(uint8_t(opl2::kRegSustainRelease + offset), s.reg80);
    chip.writeRegister(uint8_t(opl2::kRegWaveform + offset), s.regE0);
}

// Rhythm mode with only the tom set up (not yet keyed); `depth` is the
// 0xBD depth bits (0x80 deep tremolo, 0x40 deep vibrato).
inline void setUpTom(opl2::Chip& chip, Pitch p, const OperatorSetup& s, uint8_t depth = 0) {
    chip.writeRegister(opl2::kRegRhythm, uint8_t(opl2::kRhythmMode | depth));
    writeOperator(chip, kTomOffset, s);
    writeChannelPitch(chip, 8, p, false);
}

inline void keyTom(opl2::Chip& chip, bool on, uint8_t depth = 0) {
    chip.writeRegister(opl2::kRegRhythm, uint8_t(opl2::kRhythmMode | depth | (on ? opl2::kTomKey : 0)));
}

// Frequency from rising zero crossings, interpolated between samples.
inline double zeroCrossingFrequency(const std::vector<int16_t>& x) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * kFs / (last - first);
}

inline double rms(const std::vector<int16_t>& x, size_t from = 0) {
    double e = 0;
    for (size_t i = from; i < x.size(); ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / double(x.size() - from));
}

// Magnitude of DFT bin k over x (exact for periodic signals with whole bins).
inline double binMagnitude(const std::vector<int16_t>& x, size_t from, size_t n, double k) {
    std::complex<double> acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc += double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * k * double(i) / double(n));
    return std::abs(acc) * 2 / double(n);
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace opl2test
