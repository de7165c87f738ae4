/*
 * Walks a module in file order and stops at the first value or missing byte the player could not
 * handle. The checks build on each other: the size bounds the offsets, the header gives the
 * counts, the counts place the track list, and only the walk over the tracks tells which numbers
 * exist. That is why the track numbers in the pattern table are checked last, against the flags
 * set during that walk.
 */
#include "tracker/module_validator.h"

#include <cstdio>
#include <vector>

#include "music/amd_module.h"

namespace tracker {

namespace {

// `digits` is a minimum width: 0x3A4 at 4 digits gives 0x03A4, and a larger value is not cut.
std::string hex(size_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*zX", digits, value);
    return text;
}

// The reads themselves are unchecked; callers must first know from has() that the range is there.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(size_t offset, size_t count) const {
        // Compares with what is left instead of adding, since offset + count could wrap round and
        // pass. Of 10 bytes, offset 8 with count 2 fits and offset 8 with count 3 does not.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    uint8_t byte(size_t offset) const { return bytes_[offset]; }
    uint16_t word(size_t offset) const { return uint16_t(bytes_[offset] | (bytes_[offset + 1] << 8)); }
    size_t size() const { return bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
    std::span<const uint8_t> bytes_;
};

ModuleProblem problem(size_t offset, std::string message) { return {offset, std::move(message)}; }

// Walks one track's items as the index build and the sequencer read them,
// each item checked against the file's end before it is read.
std::optional<ModuleProblem> checkTrackItems(const Reader& in, size_t& offset, uint16_t number) {
    const std::string which = "track " + std::to_string(number);
    // The cast keeps the whole offset, as validateModule has already limited the file to 65535
    // bytes.
    TrackCursor cursor{in.data(), uint16_t(offset), 0};
    for (; !cursor.pastLastRow(); cursor.next()) {
        const unsigned rows = cursor.row;
        // One byte must be there before the cursor is asked what kind of item this is; an event
        // then needs all its bytes.
        if (!in.has(cursor.offset, 1)) {
            return problem(cursor.offset,
                           which + " ends at the end of the file after " + std::to_string(rows) + " of its 64 rows");
        }
        if (cursor.onEmptyRun()) continue;
        if (!in.has(cursor.offset, kEventBytes)) {
            return problem(cursor.offset, which + ": the event of row " + std::to_string(rows) +
                                              " is cut off by the end of the file");
        }
        const DecodedEvent event = cursor.event();
        // Instrument 0 passes, as note 0 does below.
        if (event.instrument > kInstrumentCount) {
            return problem(cursor.offset, which + ", row " + std::to_string(rows) + ": instrument " +
                                              std::to_string(event.instrument) +
                                              " (the module has instruments 1 to 26)");
        }
        if (event.note > kMaxNote) {
            return problem(cursor.offset, which + ", row " + std::to_string(rows) + ": note " +
                                              std::to_string(event.note) + " (notes are 1 to 12, 0 for none)");
        }
    }
    // Moved only when the whole track has passed, to where the next track's number is.
    offset = cursor.offset;
    return std::nullopt;
}

}  // namespace

std::string describeProblem(const ModuleProblem& p) { return "offset " + hex(p.offset, 4) + ": " + p.message; }

std::optional<ModuleProblem> validateModule(std::span<const uint8_t> bytes) {
    const Reader in(bytes);
    if (in.size() > 0xFFFF) {
        return problem(0x10000, "the module is " + std::to_string(in.size()) +
                                    " bytes long; the player keeps 16-bit offsets, so at most 65535 fit");
    }
    if (!in.has(0, kPatternTableOffset)) {
        return problem(in.size(), "the file ends after " + std::to_string(in.size()) +
                                      " bytes, inside the header (" + std::to_string(kPatternTableOffset) +
                                      " bytes before the pattern table)");
    }
    const unsigned songLength = in.byte(kSongLengthOffset);
    if (songLength == 0 || songLength > kOrderListEntries) {
        return problem(kSongLengthOffset, "song length " + std::to_string(songLength) +
                                              " (it must be 1 to 128, the order list's size)");
    }
    const unsigned highestPattern = in.byte(kHighestPatternOffset);
    // Pattern numbers start at 0, so a highest pattern of 3 means four entries before the track
    // count.
    const size_t countOffset = kPatternTableOffset + (highestPattern + 1) * size_t(kPatternTableEntryBytes);
    // Covers the table and the two bytes of the track count at once, so the reads of both below
    // stay inside the file.
    if (!in.has(kPatternTableOffset, countOffset + 2 - kPatternTableOffset)) {
        return problem(in.size(), "the file ends inside the pattern table of " + std::to_string(highestPattern + 1) +
                                      " patterns or before the track count at " + hex(countOffset, 4));
    }
    // Only the played positions count; later entries may hold anything, such as the 0xFF end mark
    // the layout writes.
    for (unsigned pos = 0; pos < songLength; ++pos) {
        const unsigned pattern = in.byte(kOrderListOffset + pos);
        if (pattern > highestPattern) {
            return problem(kOrderListOffset + pos, "order position " + std::to_string(pos) + " plays pattern " +
                                                       std::to_string(pattern) + ", but the highest pattern is " +
                                                       std::to_string(highestPattern));
        }
    }
    const unsigned trackCount = in.word(countOffset);
    if (trackCount == 0) return problem(countOffset, "the module defines no track");

    // One flag per possible number, because tracks may come in any order and a number may come
    // twice.
    std::vector<bool> defined(kTrackNumbers, false);
    size_t offset = countOffset + 2;
    for (unsigned t = 0; t < trackCount; ++t) {
        if (!in.has(offset, 2)) {
            return problem(offset, "the file ends before track " + std::to_string(t + 1) + " of " +
                                       std::to_string(trackCount));
        }
        const uint16_t number = in.word(offset);
        // Must come before the number is used as an index into `defined`.
        if (number >= kTrackNumbers) {
            return problem(offset, "track number " + std::to_string(number) + " (track numbers are 0 to 575)");
        }
        offset += 2;
        if (auto p = checkTrackItems(in, offset, number)) return p;
        defined[number] = true;
    }
    // Goes by the order list, so a pattern at no played position may name undefined tracks.
    for (unsigned pos = 0; pos < songLength; ++pos) {
        const unsigned pattern = in.byte(kOrderListOffset + pos);
        for (unsigned channel = 0; channel < kChannels; ++channel) {
            // An entry holds a two-byte word per channel: channel 2 is 4 bytes into its pattern's
            // entry.
            const size_t at = kPatternTableOffset + pattern * size_t(kPatternTableEntryBytes) + 2 * channel;
            const uint16_t number = in.word(at);
            const std::string where = "pattern " + std::to_string(pattern) + ", channel " + std::to_string(channel);
            if (number >= kTrackNumbers) {
                return problem(at,
                               where + " names track " + std::to_string(number) + " (track numbers are 0 to 575)");
            }
            if (!defined[number]) {
                return problem(at, where + " names track " + std::to_string(number) + ", which no track defines");
            }
        }
    }
    // Bytes after the last track are not a fault.
    return std::nullopt;
}

}  // namespace tracker
