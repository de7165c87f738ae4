// `amdtool build`: our text score (docs/score-format.md) compiled into a
// module in the packed layout. Reading the score (score_parser), laying it
// out (module_layout, with shared tracks from track_pool) and the C++ form
// of the result (module_cpp_source) each live in their own file.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "tracker/score.h"

namespace tracker {

// Throws a ScoreError for the first fault in the score.
std::vector<uint8_t> compileScore(std::string_view score, const std::string& sourceName);

}  // namespace tracker
