// Reads a text score (docs/score-format.md) line by line into a Score, up to
// its first fault, which names the line and, where one word is at fault, the
// column of that word.
#pragma once

#include <optional>
#include <string_view>

#include "tracker/score.h"

namespace tracker {

// Nothing when the whole text was read into `score`; otherwise the first fault.
std::optional<ScoreFault> parseScore(std::string_view text, Score& score);

}  // namespace tracker
