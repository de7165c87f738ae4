/*
 * Searches stored tracks from the front and appends unseen bytes, so a given number stays valid.
 */
#include "tracker/track_pool.h"

namespace tracker {

uint16_t TrackPool::numberOf(const std::vector<uint8_t>& bytes) {
    uint16_t number = 0;
    while (number < tracks_.size() && tracks_[number] != bytes) ++number;
    if (number == tracks_.size()) tracks_.push_back(bytes);
    return number;
}

}  // namespace tracker
