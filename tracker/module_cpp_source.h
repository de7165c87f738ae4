// A module as a C++ source that defines kEmbeddedSong (music/embedded_song.h).
#pragma once

#include <stdint.h>

#include <span>
#include <string>

namespace tracker {

std::string moduleAsCppSource(std::span<const uint8_t> module, const std::string& sourceName);

}  // namespace tracker
