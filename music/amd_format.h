// The AMD tracker's packed module layout (version 0x11), said once: offsets,
// the instrument record, the packed event and the effect commands, and a
// cursor that walks a packed track. The player, the track index, amdtool and
// the tests all read and write modules through these names.
// Offsets are bytes from the start of the module; 16-bit fields are
// little-endian.
#pragma once

#include <stdint.h>

constexpr uint8_t kChannels = 9;
constexpr uint16_t kTrackNumbers = 576;  // track numbers 0..575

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

constexpr uint8_t kSignature[kSignatureBytes] = {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52};

// Module offset of instrument 1..26's record, and of its register bytes
// (after the name).
constexpr uint16_t instrumentRecordOffset(uint8_t instrument) {
    return static_cast<uint16_t>(kInstrumentRecordsOffset + (instrument - 1) * kInstrumentRecordBytes);
}
constexpr uint16_t instrumentRegistersOffset(uint8_t instrument) {
    return static_cast<uint16_t>(instrumentRecordOffset(instrument) + kInstrumentNameBytes);
}

// The 11 register bytes of an instrument record: the modulator's five, the
// carrier's five in the same order, then the channel's feedback/connection.
// "Op" is the channel's modulator operator offset; the carrier's is op + 3.
enum InstrumentByte : uint8_t {
    kModulatorCharacter = 0,       // 0x20 + op: tremolo, vibrato, sustaining, KSR, multiple
    kModulatorLevels = 1,          // 0x40 + op: key-scale level, total level
    kModulatorAttackDecay = 2,     // 0x60 + op
    kModulatorSustainRelease = 3,  // 0x80 + op
    kModulatorWaveform = 4,        // 0xE0 + op
    kCarrierCharacter = 5,         // 0x23 + op, and so on
    kCarrierLevels = 6,
    kCarrierAttackDecay = 7,
    kCarrierSustainRelease = 8,
    kCarrierWaveform = 9,
    kFeedbackConnection = 10,  // 0xC0 + channel
};
// An operator's five bytes, counted from its first.
constexpr uint8_t kOperatorCharacter = kModulatorCharacter;
constexpr uint8_t kOperatorLevels = kModulatorLevels;
constexpr uint8_t kOperatorAttackDecay = kModulatorAttackDecay;
constexpr uint8_t kOperatorSustainRelease = kModulatorSustainRelease;
constexpr uint8_t kOperatorWaveform = kModulatorWaveform;

// ---- Packed tracks ----------------------------------------------------------
// A track is a run of items covering the 64 rows of a pattern: an empty-run
// byte (bit 7 set, low 7 bits the rows it covers) or a 3-byte event that
// fills one row.

constexpr uint8_t kPatternRows = 64;
constexpr uint8_t kEventBytes = 3;
constexpr uint8_t kEmptyRunFlag = 0x80;  // bit 7 of an item's first byte
constexpr uint8_t kEmptyRunRows = 0x7F;  // its low 7 bits: rows covered
constexpr uint8_t kMaxParameter = 0x7F;  // bit 7 of an event's first byte stays clear
constexpr uint8_t kMaxCommand = 0x0F;
constexpr uint8_t kMaxNote = 12;  // 1..12, C to B; 0 = no note
constexpr uint8_t kMaxOctave = 7;

// The fields of one event, in the player's order.
struct DecodedEvent {
    uint8_t note;
    uint8_t octave;
    uint8_t instrument;
    uint8_t command;
    uint8_t parameter;
};

// Byte 0: parameter (bits 0-6). Byte 1: command (0-3), instrument bits 0-3
// (4-7). Byte 2: instrument bit 4 (0), octave (1-3), note (4-7).
inline DecodedEvent decodeEvent(uint8_t b0, uint8_t b1, uint8_t b2) {
    DecodedEvent event;
    event.note = static_cast<uint8_t>(b2 >> 4);
    event.octave = static_cast<uint8_t>((b2 >> 1) & kMaxOctave);
    event.instrument = static_cast<uint8_t>((b1 >> 4) | ((b2 & 1) << 4));
    event.command = static_cast<uint8_t>(b1 & kMaxCommand);
    event.parameter = static_cast<uint8_t>(b0 & kMaxParameter);
    return event;
}

inline void encodeEvent(const DecodedEvent& event, uint8_t out[kEventBytes]) {
    out[0] = static_cast<uint8_t>(event.parameter & kMaxParameter);
    out[1] = static_cast<uint8_t>((event.command & kMaxCommand) | ((event.instrument & 0x0F) << 4));
    out[2] = static_cast<uint8_t>(((event.instrument >> 4) & 1) | ((event.octave & kMaxOctave) << 1) |
                                  (event.note << 4));
}

inline uint8_t emptyRunByte(uint8_t rows) { return static_cast<uint8_t>(kEmptyRunFlag | rows); }

// Walks a packed track item by item and counts the rows it has passed. The
// caller decides how far it may read: the player trusts the module, the
// validator checks each item against the file's end before it looks.
struct TrackCursor {
    const uint8_t* bytes;  // the module
    uint16_t offset;       // of the item under the cursor
    uint8_t row;           // rows covered by the items passed

    bool pastLastRow() const { return row >= kPatternRows; }
    bool onEmptyRun() const { return (bytes[offset] & kEmptyRunFlag) != 0; }
    uint8_t runRows() const { return static_cast<uint8_t>(bytes[offset] & kEmptyRunRows); }
    DecodedEvent event() const { return decodeEvent(bytes[offset], bytes[offset + 1], bytes[offset + 2]); }
    // An empty run covers its rows, an event one.
    void next() {
        if (onEmptyRun()) {
            row = static_cast<uint8_t>(row + runRows());
            ++offset;
        } else {
            ++row;
            offset = static_cast<uint16_t>(offset + kEventBytes);
        }
    }
    // An empty-run byte of 0x80 covers no row, as the index build counts it:
    // playing steps over it and reads the next item in the same row.
    void skipZeroRuns() {
        while (bytes[offset] == kEmptyRunFlag) ++offset;
    }
};

// ---- Effect commands --------------------------------------------------------
// Parameters read as a number or as two decimal digits, tens and units.

enum EffectCommand : uint8_t {
    kCommandArpeggio = 0,  // note, +tens, +units semitones, one step a tick
    kCommandSlideUp = 1,
    kCommandSlideDown = 2,
    kCommandLevels = 3,  // carrier and modulator base levels from the digits
    kCommandVolume = 4,
    kCommandPositionJump = 5,
    kCommandPatternBreak = 6,
    kCommandSpeedOrTimer = 7,  // 0: slowest timer; 1..31: speed; 32..127: ticks a second
    kCommandTonePortamento = 8,
    kCommandExtended = 9,  // the action in the tens, its amount in the units
};

constexpr uint8_t kSpeedCommandMaxSpeed = 31;    // command 7: 1..31 ticks per row
constexpr uint8_t kTimerCommandLowestRate = 32;  // 32..127 ticks a second

// Command 9's actions, by the parameter's tens digit; 6 and up do nothing.
enum ExtendedAction : uint8_t {
    kExtendedTremoloDepth = 0,  // units 0/1: deep tremolo off/on
    kExtendedVibratoDepth = 1,  // units 0/1: deep vibrato off/on
    kExtendedFadeIn = 2,        // volume up by the units, row and every tick
    kExtendedFadeOut = 3,       // volume down by the units, row and every tick
    kExtendedVolumeUp = 4,      // volume up by the units, once
    kExtendedVolumeDown = 5,    // volume down by the units, once
};

constexpr uint8_t parameterTens(uint8_t parameter) { return static_cast<uint8_t>(parameter / 10); }
constexpr uint8_t parameterUnits(uint8_t parameter) { return static_cast<uint8_t>(parameter % 10); }
constexpr uint8_t extendedParameter(ExtendedAction action, uint8_t units) {
    return static_cast<uint8_t>(action * 10 + units);
}
