// `amdtool build`: our text score (docs/score-format.md) compiled into a
// module in the packed layout.
#pragma once

#include <stdint.h>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace amdtool {

// "NAME:LINE: what is wrong" for the first fault in the score.
class ScoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> compileScore(std::string_view score, const std::string& sourceName);

// The module as a C++ source that defines kEmbeddedSong (music/embedded_song.h).
std::string moduleAsCppSource(std::span<const uint8_t> module, const std::string& sourceName);

}  // namespace amdtool
