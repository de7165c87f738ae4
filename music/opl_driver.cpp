/*
 * Turns notes, volumes and instrument data into OPL2 register writes, all but the presence probe
 * going through oplWrite. That function also keeps a copy of each channel's key/block register,
 * which releaseAllVoices needs to key a voice off at its own pitch. Starting a note loads the
 * instrument's base levels into the player state, lets a level command override them, and has
 * updateVolume combine them with the channel volume. The functions that work on a channel's levels
 * or notes reach module and state through the global music record, so its pointers must be set
 * before they are called.
 */
#include "music/opl_driver.h"

#include "music/music_state.h"

#include "platform/opl2_registers.h"
#include "platform/platform.h"

const uint16_t fNumberTable[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};
// Register offset of each channel's modulator; its carrier lies kCarrierOffset further on. The
// gaps after 2 and 10 are the carriers of the three channels before.
const uint8_t operatorOffset[kChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
// Maps volume to loudness, steeply at the quiet end and flatter towards 63. Volume 32 gives 46,
// which updateVolume turns into an attenuation of 63 - 46 = 17.
const uint8_t volumeCurve[64] = {
    0,  3,  5,  8,  10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29, 30, 32, 33, 34, 35, 36,
    37, 38, 39, 40, 41, 42, 43, 43, 44, 45, 46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53,
    54, 54, 55, 56, 56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63,
};

namespace {

using namespace opl2;

constexpr uint8_t kProbeTimer1Count = 0x01;

// The values read are dropped; only the time the bus reads take matters.
void waitStatus(uint8_t reads) {
    for (uint8_t i = 0; i < reads; ++i) platform::inByte(kOplIndexPort);
}

uint16_t fNumberOf(uint8_t note) {
    if (note < 1) note = 1;
    if (note > 12) note = 12;
    return fNumberTable[note - 1];
}

// Total levels attenuate, so a larger sum is quieter. The cap keeps the sum out of the key-scale
// bits that share the register: 40 + 30 gives 63, not 70.
uint8_t addAttenuation(uint8_t attenuation, uint8_t baseLevel) {
    const uint8_t level = static_cast<uint8_t>(attenuation + (baseLevel & kTotalLevelBits));
    return level > kSilentLevel ? kSilentLevel : level;
}

}  // namespace

void oplWrite(uint8_t reg, uint8_t value) {
    // The copy is kept even when no chip was found, since nothing here tests synthPresent.
    if (reg >= kRegKeyBlock && reg < kRegKeyBlock + kChannels) music.driver.keyBlock[reg - kRegKeyBlock] = value;
    platform::outByte(kOplIndexPort, reg);
    waitStatus(kOplWaitsAfterIndex);
    platform::outByte(kOplDataPort, value);
    waitStatus(kOplWaitsAfterData);
}

void detectAndReset() {
    // Timer 1's count becomes 1 without starting it; a bus with nothing on it
    // reads all ones, so bit 6 set means no chip.
    music.driver.synthPresent = false;
    platform::outByte(kOplIndexPort, kRegTimer1Preset);
    platform::outByte(kOplDataPort, kProbeTimer1Count);
    if (platform::inByte(kOplIndexPort) & kStatusTimer1) return;
    music.driver.synthPresent = true;
    // The counter is 16 bits wide because a uint8_t could never exceed 0xFF and the loop would not
    // end. The pass also zeroes the keyBlock copies through oplWrite.
    for (uint16_t reg = kRegTest; reg <= 0xFF; ++reg) {
        const bool totalLevel = reg >= kTotalLevelRegsFirst && reg <= kTotalLevelRegsLast;
        oplWrite(static_cast<uint8_t>(reg), totalLevel ? kSilentTotalLevel : 0x00);
    }
    // Has to follow the loop, which has just written 0 to this same register.
    oplWrite(kRegTest, kWaveformSelectEnable);
}

void releaseAllVoices() {
    if (!music.driver.synthPresent) return;
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        const uint8_t op = operatorOffset[channel];
        // A released operator's sustain level no longer counts: only the rate.
        oplWrite(static_cast<uint8_t>(kRegSustainRelease + op), ratesByte(0, kStopReleaseRate));
        oplWrite(static_cast<uint8_t>(kRegSustainRelease + kCarrierOffset + op), ratesByte(0, kStopReleaseRate));
        // Comes after both rate writes, so the release starts at the new rate. Clearing just the
        // key bit keeps the block and the high F-number bits.
        oplWrite(static_cast<uint8_t>(kRegKeyBlock + channel),
                 static_cast<uint8_t>(music.driver.keyBlock[channel] & ~kKeyOn));
    }
}

// A linear scale of 344 steps per octave: note 10 (F-number 577) in octave 4 gives 4 * 344 + 577 -
// 342 = 1611.
int16_t noteToPitch(uint8_t note, uint8_t octave) {
    return static_cast<int16_t>((octave & 7) * kPitchStepsPerOctave + fNumberOf(note) - kLowestFNumber);
}

// Undoes noteToPitch: 1611 splits into block 4 and remainder 235, so F-number 577. Out-of-range
// pitches are clamped, which keeps the block within 0..7.
void writePitch(uint8_t channel, int16_t pitch) {
    if (pitch < 0) pitch = 0;
    if (pitch > kHighestPitch) pitch = kHighestPitch;
    const uint8_t block = static_cast<uint8_t>(pitch / kPitchStepsPerOctave);
    const uint16_t fNumber = static_cast<uint16_t>(pitch % kPitchStepsPerOctave + kLowestFNumber);
    oplWrite(static_cast<uint8_t>(kRegFNumberLow + channel), static_cast<uint8_t>(fNumber & 0xFF));
    // The key bit stays set, so a sounding note changes pitch without restarting its envelope.
    oplWrite(static_cast<uint8_t>(kRegKeyBlock + channel), keyBlockByte(true, block, fNumber));
}

void updateVolume(uint8_t channel) {
    PlayerState& state = *music.state;
    const ChannelState& ch = state.channel[channel];
    if (ch.instrument == 0) return;
    const uint8_t* r = instrumentRegisters(*music.module, ch.instrument);
    const uint8_t volume = ch.volume > kLoudestVolume ? kLoudestVolume : ch.volume;
    const uint8_t attenuation = static_cast<uint8_t>(kSilentLevel - volumeCurve[volume]);
    const uint8_t op = operatorOffset[channel];
    // Key scaling shares a register with the total level, so it is taken from the instrument again
    // and merged into each write.
    const uint8_t carrierKeyScale = r[kCarrierLevels] & kKeyScaleLevelBits;
    const uint8_t modulatorKeyScale = r[kModulatorLevels] & kKeyScaleLevelBits;
    oplWrite(static_cast<uint8_t>(kRegLevels + kCarrierOffset + op),
             addAttenuation(attenuation, state.carrierLevel[channel]) | carrierKeyScale);
    if (r[kFeedbackConnection] & kAdditive) {
        // Both operators sound: the modulator is scaled as well.
        oplWrite(static_cast<uint8_t>(kRegLevels + op),
                 addAttenuation(attenuation, state.modulatorLevel[channel]) | modulatorKeyScale);
    } else {
        // In FM the modulator's level is timbre, not loudness.
        oplWrite(static_cast<uint8_t>(kRegLevels + op), modulatorKeyScale | state.modulatorLevel[channel]);
    }
}

// An event without an instrument starts nothing. Registers come from the event's instrument but
// updateVolume uses the channel's, so the caller must have stored that first.
void triggerNote(uint8_t channel) {
    PlayerState& state = *music.state;
    const DecodedEvent& ev = state.event;
    if (ev.instrument == 0) return;
    const uint8_t* r = instrumentRegisters(*music.module, ev.instrument);
    state.modulatorLevel[channel] = r[kModulatorLevels] & kTotalLevelBits;
    state.carrierLevel[channel] = r[kCarrierLevels] & kTotalLevelBits;
    // Must sit between loading the base levels, which would overwrite its result, and
    // updateVolume, which sends them to the chip.
    if (ev.command == kCommandLevels) applyLevelCommand(channel);
    const uint8_t op = operatorOffset[channel];
    const uint8_t carrierOp = static_cast<uint8_t>(op + kCarrierOffset);
    oplWrite(static_cast<uint8_t>(kRegCharacter + op), r[kModulatorCharacter]);
    oplWrite(static_cast<uint8_t>(kRegCharacter + carrierOp), r[kCarrierCharacter]);
    oplWrite(static_cast<uint8_t>(kRegLevels + op), r[kModulatorLevels]);
    oplWrite(static_cast<uint8_t>(kRegLevels + carrierOp), r[kCarrierLevels]);
    oplWrite(static_cast<uint8_t>(kRegAttackDecay + op), r[kModulatorAttackDecay]);
    oplWrite(static_cast<uint8_t>(kRegAttackDecay + carrierOp), r[kCarrierAttackDecay]);
    oplWrite(static_cast<uint8_t>(kRegSustainRelease + op), r[kModulatorSustainRelease]);
    oplWrite(static_cast<uint8_t>(kRegSustainRelease + carrierOp), r[kCarrierSustainRelease]);
    oplWrite(static_cast<uint8_t>(kRegWaveform + op), r[kModulatorWaveform]);
    oplWrite(static_cast<uint8_t>(kRegWaveform + carrierOp), r[kCarrierWaveform]);
    updateVolume(channel);
    oplWrite(static_cast<uint8_t>(kRegFeedbackConnection + channel), r[kFeedbackConnection]);
    // Key off just before key on restarts the envelope; the plain note, no pitchOffset.
    const uint16_t fNumber = fNumberOf(ev.note);
    oplWrite(static_cast<uint8_t>(kRegFNumberLow + channel), static_cast<uint8_t>(fNumber & 0xFF));
    oplWrite(static_cast<uint8_t>(kRegKeyBlock + channel), keyBlockByte(false, 0, fNumber));
    oplWrite(static_cast<uint8_t>(kRegKeyBlock + channel), keyBlockByte(true, ev.octave, fNumber));
}

// Changes only the stored base levels; they reach the chip with the next updateVolume. A zero
// digit leaves its operator's level alone.
void applyLevelCommand(uint8_t channel) {
    PlayerState& state = *music.state;
    const uint8_t tens = parameterTens(state.event.parameter);
    const uint8_t units = parameterUnits(state.event.parameter);
    // For digits 1 to 9 the XOR equals 63 - 7 * tens: 3 gives 21 ^ 63 = 42, and 9 gives 0, the
    // loudest.
    if (tens != 0) state.carrierLevel[channel] = ((7 * tens) ^ 63) & 63;
    if (units != 0) state.modulatorLevel[channel] = static_cast<uint8_t>(63 - 7 * units);
}
