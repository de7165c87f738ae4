/*
 * Walks the packed module once and records where each track's items begin, so the sequencer can
 * start a track without searching.
 */
#include "music/amd_module.h"

void buildTrackIndex(const AmdModule& module, PlayerState& state) {
    uint16_t offset = trackCountOffset(module);
    const uint16_t trackCount = moduleWord(module, offset);
    offset += 2;
    for (uint16_t t = 0; t < trackCount; ++t) {
        const uint16_t number = moduleWord(module, offset);
        offset += 2;
        // A number past the table would write outside the work area.
        if (number < kTrackNumbers) state.trackStart[number] = offset;
        TrackCursor cursor = trackCursor(module, offset);
        while (!cursor.pastLastRow()) cursor.next();
        // Past its last row the cursor stands on the next track's number.
        offset = cursor.offset;
    }
}
