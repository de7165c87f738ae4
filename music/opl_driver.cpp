#include "music/opl_driver.h"

#include "platform/platform.h"

const uint16_t fNumberTable[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};
const uint8_t operatorOffset[kChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
const uint8_t volumeCurve[64] = {
    0,  3,  5,  8,  10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29,
    30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 43, 44, 45,
    46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53, 54, 54, 55, 56,
    56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63,
};

bool synthPresent = false;
const AmdModule* musicModule = nullptr;
PlayerState* musicState = nullptr;

namespace {

constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kKeyScaleBits = 0xC0;
constexpr uint8_t kLevelBits = 0x3F;
constexpr uint8_t kTimerExpiredBit = 0x40;  // status bit 6: set when nothing answers
constexpr uint8_t kWaveformSelectEnable = 0x20;

void waitStatus(uint8_t reads) {
    for (uint8_t i = 0; i < reads; ++i) platform::inByte(kOplIndexPort);
}

uint16_t fNumberOf(uint8_t note) {
    if (note < 1) note = 1;
    if (note > 12) note = 12;
    return fNumberTable[note - 1];
}

uint8_t addAttenuation(uint8_t attenuation, uint8_t baseLevel) {
    const uint8_t level = static_cast<uint8_t>(attenuation + (baseLevel & kLevelBits));
    return level > kSilentLevel ? kSilentLevel : level;
}

}  // namespace

void oplWrite(uint8_t reg, uint8_t value) {
    platform::outByte(kOplIndexPort, reg);
    waitStatus(kOplWaitsAfterIndex);
    platform::outByte(kOplDataPort, value);
    waitStatus(kOplWaitsAfterData);
}

void detectAndReset() {
    // Timer 1's count becomes 1 without starting it; a bus with nothing on it
    // reads all ones, so bit 6 set means no chip.
    synthPresent = false;
    platform::outByte(kOplIndexPort, 0x02);
    platform::outByte(kOplDataPort, 0x01);
    if (platform::inByte(kOplIndexPort) & kTimerExpiredBit) return;
    synthPresent = true;
    for (uint16_t reg = 0x01; reg <= 0xFF; ++reg) {
        const bool totalLevel = reg >= 0x40 && reg <= 0x5F;
        oplWrite(static_cast<uint8_t>(reg), totalLevel ? kSilentLevel : 0x00);
    }
    oplWrite(0x01, kWaveformSelectEnable);
}

int16_t noteToPitch(uint8_t note, uint8_t octave) {
    return static_cast<int16_t>((octave & 7) * kPitchStepsPerOctave + fNumberOf(note) - kLowestFNumber);
}

void writePitch(uint8_t channel, int16_t pitch) {
    if (pitch < 0) pitch = 0;
    if (pitch > kHighestPitch) pitch = kHighestPitch;
    const uint8_t block = static_cast<uint8_t>(pitch / kPitchStepsPerOctave);
    const uint16_t fNumber = static_cast<uint16_t>(pitch % kPitchStepsPerOctave + kLowestFNumber);
    oplWrite(static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(fNumber & 0xFF));
    oplWrite(static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>((fNumber >> 8) | (block << 2) | kKeyOn));
}

void updateVolume(uint8_t channel) {
    PlayerState& state = *musicState;
    const ChannelState& ch = state.channel[channel];
    if (ch.instrument == 0) return;
    const uint8_t* r = instrumentRegisters(*musicModule, ch.instrument);
    const uint8_t volume = ch.volume > kLoudestVolume ? kLoudestVolume : ch.volume;
    const uint8_t attenuation = static_cast<uint8_t>(kSilentLevel - volumeCurve[volume]);
    const uint8_t op = operatorOffset[channel];
    oplWrite(static_cast<uint8_t>(0x43 + op),
             addAttenuation(attenuation, state.carrierLevel[channel]) | (r[kCarrierLevels] & kKeyScaleBits));
    if (r[kFeedbackConnection] & 1) {
        // Both operators sound: the modulator is scaled as well.
        oplWrite(static_cast<uint8_t>(0x40 + op),
                 addAttenuation(attenuation, state.modulatorLevel[channel]) | (r[kModulatorLevels] & kKeyScaleBits));
    } else {
        // In FM the modulator's level is timbre, not loudness.
        oplWrite(static_cast<uint8_t>(0x40 + op), (r[kModulatorLevels] & kKeyScaleBits) | state.modulatorLevel[channel]);
    }
}

void triggerNote(uint8_t channel) {
    PlayerState& state = *musicState;
    const DecodedEvent& ev = state.event;
    if (ev.instrument == 0) return;
    const uint8_t* r = instrumentRegisters(*musicModule, ev.instrument);
    state.modulatorLevel[channel] = r[kModulatorLevels] & kLevelBits;
    state.carrierLevel[channel] = r[kCarrierLevels] & kLevelBits;
    if (ev.command == kCommandLevels) applyLevelCommand(channel);
    const uint8_t op = operatorOffset[channel];
    oplWrite(static_cast<uint8_t>(0x20 + op), r[kModulatorCharacter]);
    oplWrite(static_cast<uint8_t>(0x23 + op), r[kCarrierCharacter]);
    oplWrite(static_cast<uint8_t>(0x40 + op), r[kModulatorLevels]);
    oplWrite(static_cast<uint8_t>(0x43 + op), r[kCarrierLevels]);
    oplWrite(static_cast<uint8_t>(0x60 + op), r[kModulatorAttackDecay]);
    oplWrite(static_cast<uint8_t>(0x63 + op), r[kCarrierAttackDecay]);
    oplWrite(static_cast<uint8_t>(0x80 + op), r[kModulatorSustainRelease]);
    oplWrite(static_cast<uint8_t>(0x83 + op), r[kCarrierSustainRelease]);
    oplWrite(static_cast<uint8_t>(0xE0 + op), r[kModulatorWaveform]);
    oplWrite(static_cast<uint8_t>(0xE3 + op), r[kCarrierWaveform]);
    updateVolume(channel);
    oplWrite(static_cast<uint8_t>(0xC0 + channel), r[kFeedbackConnection]);
    // Key off just before key on restarts the envelope; the plain note, no pitchOffset.
    const uint16_t fNumber = fNumberOf(ev.note);
    const uint8_t high = static_cast<uint8_t>(fNumber >> 8);
    oplWrite(static_cast<uint8_t>(0xA0 + channel), static_cast<uint8_t>(fNumber & 0xFF));
    oplWrite(static_cast<uint8_t>(0xB0 + channel), high);
    oplWrite(static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(high | ((ev.octave & 7) << 2) | kKeyOn));
}

void applyLevelCommand(uint8_t channel) {
    PlayerState& state = *musicState;
    const uint8_t tens = parameterTens(state.event.parameter);
    const uint8_t units = parameterUnits(state.event.parameter);
    if (tens != 0) state.carrierLevel[channel] = ((7 * tens) ^ 63) & 63;
    if (units != 0) state.modulatorLevel[channel] = static_cast<uint8_t>(63 - 7 * units);
}
