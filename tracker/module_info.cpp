/*
 * Prints a module as text straight from its bytes: header fields, order list, pattern table,
 * tracks, instruments and then events. Nothing is bounds-checked here, so the bytes must have
 * passed validateModule first. The track section has to come before the event listing: tracks
 * store no length, so walking one with a TrackCursor is what finds the next, and the offsets
 * collected on the way are what the event listing walks again.
 */
#include "tracker/module_info.h"

#include <cstdio>
#include <map>
#include <string>

#include "music/amd_module.h"

namespace tracker {

namespace {

// Stops at the first zero or after `count` bytes, so a completely filled field needs no
// terminator. Bytes outside 0x20..0x7E become '?', which keeps control codes out of the output.
std::string text(std::span<const uint8_t> bytes, size_t offset, size_t count) {
    std::string s;
    for (size_t i = 0; i < count && bytes[offset + i] != 0; ++i) {
        const uint8_t c = bytes[offset + i];
        s.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    return s;
}

// The result holds at most 255 characters; snprintf cuts anything longer.
std::string format(const char* fmt, auto... args) {
    char line[256];
    std::snprintf(line, sizeof line, fmt, args...);
    return line;
}

// Indexed by the event's note, 0 for none. The octave digit is added when printing, so note 1 in
// octave 4 reads C-4.
const char* const kNoteNames[13] = {"---", "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// `offset` is where the items start, past the track's number word, and `bytes` counts the items
// alone.
struct TrackSummary {
    size_t offset;
    unsigned bytes;
    unsigned events;
};

}  // namespace

void printModuleInfo(std::span<const uint8_t> bytes, std::ostream& out) {
    // Narrowing the size to 16 bits loses nothing, because the validator refuses more than 65535
    // bytes.
    const AmdModule module{bytes.data(), uint16_t(bytes.size())};
    bool signatureOk = true;
    for (unsigned i = 0; i < kSignatureBytes; ++i) signatureOk &= bytes[kSignatureOffset + i] == kSignature[i];
    const unsigned songLength = moduleByte(module, kSongLengthOffset);
    const unsigned highestPattern = moduleByte(module, kHighestPatternOffset);

    out << "Module: " << bytes.size() << " bytes\n";
    out << "  name:      \"" << text(bytes, kSongNameOffset, kNameBytes) << "\"\n";
    out << "  author:    \"" << text(bytes, kAuthorOffset, kNameBytes) << "\"\n";
    out << "  signature: " << (signatureOk ? "AMD" : "not the AMD signature (the player does not read it)") << "\n";
    out << format("  version:   0x%02X%s\n", bytes[kVersionOffset],
                  bytes[kVersionOffset] == kPackedVersion ? " (packed)"
                                                          : " (not 0x11; the player does not read it)");
    out << "  song length " << songLength << ", patterns 0.." << highestPattern << "\n";

    out << "\nOrder list (played positions):\n ";
    for (unsigned pos = 0; pos < songLength; ++pos) out << ' ' << unsigned(bytes[kOrderListOffset + pos]);
    out << "\n";

    out << "\nPatterns (track of channels 0..8):\n";
    for (unsigned p = 0; p <= highestPattern; ++p) {
        out << format("  %3u:", p);
        for (uint8_t ch = 0; ch < kChannels; ++ch) out << format(" %3u", patternTrack(module, uint8_t(p), ch));
        out << "\n";
    }

    const uint16_t countOffset = trackCountOffset(module);
    const unsigned trackCount = moduleWord(module, countOffset);
    std::map<unsigned, TrackSummary> tracks;
    size_t offset = countOffset + 2u;
    out << "\nTracks: " << trackCount << " (number: offset, bytes, events)\n";
    for (unsigned t = 0; t < trackCount; ++t) {
        const unsigned number = moduleWord(module, uint16_t(offset));
        offset += 2;
        TrackSummary s{offset, 0, 0};
        TrackCursor cursor = trackCursor(module, uint16_t(offset));
        for (; !cursor.pastLastRow(); cursor.next()) {
            if (!cursor.onEmptyRun()) ++s.events;
        }
        // The cursor now stands just after the item that completed the last row, where the next
        // track's number is.
        offset = cursor.offset;
        s.bytes = unsigned(offset - s.offset);
        // Looked up before the map takes this track, so only a repeated number is marked; the
        // assignment below then replaces the earlier summary.
        out << format("  %3u: 0x%04zX, %4u, %2u%s\n", number, s.offset, s.bytes, s.events,
                      tracks.count(number) ? "  (defined again: this one is used)" : "");
        tracks[number] = s;
    }
    if (offset < bytes.size()) out << "  " << bytes.size() - offset << " bytes after the last track, never read\n";

    out << "\nInstruments (register bytes 20 40 60 80 E0 23 43 63 83 E3 C0):\n";
    for (unsigned i = 1; i <= kInstrumentCount; ++i) {
        const uint8_t* r = instrumentRegisters(module, uint8_t(i));
        bool empty = true;
        for (unsigned b = 0; b < kInstrumentRegisterBytes; ++b) empty &= r[b] == 0;
        const std::string name = text(bytes, instrumentRecordOffset(uint8_t(i)), kInstrumentNameBytes);
        // A slot is left out only when it has neither register values nor a name; either one is
        // enough to list it.
        if (empty && name.empty()) continue;
        out << format("  %2u %-23s", i, name.c_str());
        for (unsigned b = 0; b < kInstrumentRegisterBytes; ++b) out << format(" %02X", r[b]);
        out << "\n";
    }

    out << "\nEvents by track (row: note instrument command parameter):\n";
    // The map goes by ascending track number, and a number defined twice appears once, with its
    // last definition.
    for (const auto& [number, s] : tracks) {
        out << "  track " << number << ":";
        unsigned shown = 0;
        for (TrackCursor cursor = trackCursor(module, uint16_t(s.offset)); !cursor.pastLastRow(); cursor.next()) {
            if (cursor.onEmptyRun()) continue;
            const DecodedEvent event = cursor.event();
            const std::string noteText = event.note == 0
                                             ? "---"
                                             : std::string(kNoteNames[event.note]) + char('0' + event.octave);
            // Six events to a line: events 0, 6, 12 and so on start a new one.
            if (shown % 6 == 0) out << "\n   ";
            out << format(" %02u:%s %02u %X %3u", unsigned(cursor.row), noteText.c_str(), unsigned(event.instrument),
                          unsigned(event.command), unsigned(event.parameter));
            ++shown;
        }
        out << (shown ? "\n" : " silent\n");
    }
}

}  // namespace tracker
