// Reads a text score (docs/score-format.md) line by line into a Score; the
// first fault throws a ScoreError that names the file and line.
#pragma once

#include <string>
#include <string_view>

#include "tracker/score.h"

namespace tracker {

Score parseScore(std::string_view text, const std::string& sourceName);

}  // namespace tracker
