// Packed tracks with the same bytes share one track number, numbered in
// order of first use.
#pragma once

#include <stdint.h>

#include <vector>

namespace tracker {

class TrackPool {
public:
    // The number of a track with these bytes, a new one if none has them.
    uint16_t numberOf(const std::vector<uint8_t>& bytes);
    // Track n's bytes at index n.
    const std::vector<std::vector<uint8_t>>& tracks() const { return tracks_; }

private:
    std::vector<std::vector<uint8_t>> tracks_;
};

}  // namespace tracker
