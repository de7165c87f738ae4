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
        uint8_t rows = 0;
        while (rows < kPatternRows) {
            const uint8_t item = moduleByte(module, offset++);
            if (item & kEmptyRunFlag) {
                rows = static_cast<uint8_t>(rows + (item & kEmptyRunRows));
            } else {
                offset += kEventBytes - 1;
                ++rows;
            }
        }
    }
}
