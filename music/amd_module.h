// The song in the AMD tracker's packed layout (version 0x11), read in place.
// Offsets are bytes from the start of the module; 16-bit fields are
// little-endian. The player trusts the module: tools validate a user's file
// before they hand it over.
#pragma once

#include <stdint.h>

#include "music/player_state.h"

constexpr uint16_t kSongNameOffset = 0x000;
constexpr uint16_t kAuthorOffset = 0x018;
constexpr uint16_t kNameBytes = 24;
constexpr uint16_t kInstrumentRecordsOffset = 0x030;
constexpr uint16_t kInstrumentRecordBytes = 34;
constexpr uint16_t kInstrumentNameBytes = 23;
constexpr uint8_t kInstrumentCount = 26;
constexpr uint8_t kInstrumentRegisterBytes = 11;
constexpr uint16_t kSongLengthOffset = 0x3A4;
constexpr uint16_t kHighestPatternOffset = 0x3A5;
constexpr uint16_t kOrderListOffset = 0x3A6;
constexpr uint16_t kOrderListEntries = 128;
constexpr uint16_t kSignatureOffset = 0x426;
constexpr uint16_t kSignatureBytes = 9;
constexpr uint16_t kVersionOffset = 0x42F;
constexpr uint8_t kPackedVersion = 0x11;
constexpr uint16_t kPatternTableOffset = 0x430;
constexpr uint16_t kPatternTableEntryBytes = 2 * kChannels;  // nine track numbers

constexpr uint8_t kPatternRows = 64;
constexpr uint8_t kEventBytes = 3;
constexpr uint8_t kEmptyRunFlag = 0x80;   // bit 7 of an item's first byte
constexpr uint8_t kEmptyRunRows = 0x7F;   // its low 7 bits: rows covered

constexpr uint8_t kSignature[kSignatureBytes] = {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52};

struct AmdModule {
    const uint8_t* bytes;
    uint16_t size;  // bytes; the player never looks at it, tools check against it
};

inline uint8_t moduleByte(const AmdModule& module, uint16_t offset) {
    return module.bytes[offset];
}

inline uint16_t moduleWord(const AmdModule& module, uint16_t offset) {
    return static_cast<uint16_t>(module.bytes[offset] | (module.bytes[offset + 1] << 8));
}

// Where the track count sits: right after the pattern table of H + 1 entries.
inline uint16_t trackCountOffset(const AmdModule& module) {
    return static_cast<uint16_t>(kPatternTableOffset +
                                 (moduleByte(module, kHighestPatternOffset) + 1) * kPatternTableEntryBytes);
}

inline uint16_t patternTrack(const AmdModule& module, uint8_t pattern, uint8_t channel) {
    return moduleWord(module, static_cast<uint16_t>(kPatternTableOffset + pattern * kPatternTableEntryBytes +
                                                    2 * channel));
}

// The 11 register bytes of instrument 1..26 (after its 23-byte name).
inline const uint8_t* instrumentRegisters(const AmdModule& module, uint8_t instrument) {
    return module.bytes + kInstrumentRecordsOffset + (instrument - 1) * kInstrumentRecordBytes +
           kInstrumentNameBytes;
}

// Fills trackStart from the module; touches nothing else of the state.
void buildTrackIndex(const AmdModule& module, PlayerState& state);
