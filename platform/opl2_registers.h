// The OPL2's register fields as names and encoders (the map is described in
// machine/opl2/opl2.h). The emulator decodes writes with them; the music
// driver, the score compiler and the tests encode with them. Freestanding:
// the DOS build's driver includes it.
#pragma once

#include <stdint.h>

namespace opl2 {

// Register groups: operator groups take the operator offset added, channel
// groups the channel number.
constexpr uint8_t kRegTest = 0x01;
constexpr uint8_t kRegTimer1Preset = 0x02;
constexpr uint8_t kRegTimer2Preset = 0x03;
constexpr uint8_t kRegTimerControl = 0x04;
constexpr uint8_t kRegCsmNoteSelect = 0x08;
constexpr uint8_t kRegCharacter = 0x20;       // + op: AM, VIB, EGT, KSR, MULT
constexpr uint8_t kRegLevels = 0x40;          // + op: KSL, TL
constexpr uint8_t kRegAttackDecay = 0x60;     // + op
constexpr uint8_t kRegSustainRelease = 0x80;  // + op
constexpr uint8_t kRegFNumberLow = 0xA0;      // + channel
constexpr uint8_t kRegKeyBlock = 0xB0;        // + channel: KEY-ON, BLOCK, F-number bits 9-8
constexpr uint8_t kRegRhythm = 0xBD;
constexpr uint8_t kRegFeedbackConnection = 0xC0;  // + channel
constexpr uint8_t kRegWaveform = 0xE0;            // + op
constexpr uint8_t kTotalLevelRegsFirst = 0x40;    // the 0x40 group as a range of indexes
constexpr uint8_t kTotalLevelRegsLast = 0x5F;
constexpr uint8_t kCarrierOffset = 3;  // a channel's carrier: its modulator's offset + 3

// Status (port 0x388 read).
constexpr uint8_t kStatusIrq = 0x80;
constexpr uint8_t kStatusTimer1 = 0x40;
constexpr uint8_t kStatusTimer2 = 0x20;
constexpr uint8_t kStatusIdleBits = 0x06;

// 0x01
constexpr uint8_t kWaveformSelectEnable = 0x20;
// 0x04
constexpr uint8_t kTimerIrqReset = 0x80;
constexpr uint8_t kTimerMask1 = 0x40;
constexpr uint8_t kTimerMask2 = 0x20;
// 0x08
constexpr uint8_t kCsmMode = 0x80;
constexpr uint8_t kNoteSelect = 0x40;
// 0x20
constexpr uint8_t kTremolo = 0x80;
constexpr uint8_t kVibrato = 0x40;
constexpr uint8_t kSustainHold = 0x20;
constexpr uint8_t kKeyScaleRate = 0x10;
constexpr uint8_t kMultipleBits = 0x0F;
// 0x40
constexpr uint8_t kKeyScaleLevelBits = 0xC0;
constexpr uint8_t kKeyScaleLevelShift = 6;
constexpr uint8_t kTotalLevelBits = 0x3F;
constexpr uint8_t kSilentTotalLevel = 0x3F;
// 0x60 and 0x80: two 4-bit rates (attack/decay, sustain level/release).
constexpr uint8_t kHighRateShift = 4;
constexpr uint8_t kLowRateBits = 0x0F;
constexpr uint8_t kHighRateBits = 0xF0;
// 0xB0
constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kBlockShift = 2;
constexpr uint8_t kBlockBits = 0x07;  // after the shift
constexpr uint8_t kFNumberHighBits = 0x03;
// 0xBD
constexpr uint8_t kDeepTremolo = 0x80;
constexpr uint8_t kDeepVibrato = 0x40;
constexpr uint8_t kRhythmMode = 0x20;
constexpr uint8_t kBassDrumKey = 0x10;
constexpr uint8_t kSnareKey = 0x08;
constexpr uint8_t kTomKey = 0x04;
constexpr uint8_t kCymbalKey = 0x02;
constexpr uint8_t kHiHatKey = 0x01;
// 0xC0
constexpr uint8_t kFeedbackShift = 1;
constexpr uint8_t kFeedbackBits = 0x07;  // after the shift
constexpr uint8_t kAdditive = 0x01;      // CON: both operators heard
// 0xE0
constexpr uint8_t kWaveformBits = 0x03;

// Encoders: each field masked to its width.
constexpr uint8_t levelsByte(uint8_t keyScaleLevel, uint8_t totalLevel) {
    return static_cast<uint8_t>(((keyScaleLevel << kKeyScaleLevelShift) & kKeyScaleLevelBits) |
                                (totalLevel & kTotalLevelBits));
}
constexpr uint8_t ratesByte(uint8_t high, uint8_t low) {
    return static_cast<uint8_t>(((high << kHighRateShift) & kHighRateBits) | (low & kLowRateBits));
}
constexpr uint8_t keyBlockByte(bool keyOn, uint8_t block, uint16_t fNumber) {
    return static_cast<uint8_t>((keyOn ? kKeyOn : 0) | ((block & kBlockBits) << kBlockShift) |
                                ((fNumber >> 8) & kFNumberHighBits));
}
constexpr uint8_t feedbackConnectionByte(uint8_t feedback, bool additive) {
    return static_cast<uint8_t>(((feedback & kFeedbackBits) << kFeedbackShift) | (additive ? kAdditive : 0));
}

}  // namespace opl2
