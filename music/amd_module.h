// The song in the AMD tracker's packed layout (music/amd_format.h), read in
// place. The player trusts the module: tools validate a user's file before
// they hand it over.
#pragma once

#include <stdint.h>

#include "music/amd_format.h"
#include "music/player_state.h"

struct AmdModule {
    const uint8_t* bytes;
    uint16_t size;  // bytes; the player never looks at it, tools check against it
};

inline uint8_t moduleByte(const AmdModule& module, uint16_t offset) { return module.bytes[offset]; }

inline uint16_t moduleWord(const AmdModule& module, uint16_t offset) {
    return static_cast<uint16_t>(module.bytes[offset] | (module.bytes[offset + 1] << 8));
}

// Where the track count sits: right after the pattern table of H + 1 entries.
inline uint16_t trackCountOffset(const AmdModule& module) {
    return static_cast<uint16_t>(kPatternTableOffset +
                                 (moduleByte(module, kHighestPatternOffset) + 1) * kPatternTableEntryBytes);
}

inline uint16_t patternTrack(const AmdModule& module, uint8_t pattern, uint8_t channel) {
    return moduleWord(module,
                      static_cast<uint16_t>(kPatternTableOffset + pattern * kPatternTableEntryBytes + 2 * channel));
}

// The 11 register bytes of instrument 1..26 (after its 23-byte name).
inline const uint8_t* instrumentRegisters(const AmdModule& module, uint8_t instrument) {
    return module.bytes + instrumentRegistersOffset(instrument);
}

// A cursor on the track item at `offset`.
inline TrackCursor trackCursor(const AmdModule& module, uint16_t offset) {
    return TrackCursor{module.bytes, offset, 0};
}

// Fills trackStart from the module; touches nothing else of the state.
void buildTrackIndex(const AmdModule& module, PlayerState& state);
