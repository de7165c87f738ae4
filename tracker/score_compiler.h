// `amdtool build`: our text score (docs/score-format.md) compiled into a
// module in the packed layout. Reading the score (score_parser), laying it
// out (module_layout, with shared tracks from track_pool) and the C++ form
// of the result (module_cpp_source) each live in their own file. No
// exceptions: the web page's maker compiles scores with the same code.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/score.h"

namespace tracker {

// The module, or the first fault in the score and no module.
struct CompiledScore {
    std::vector<uint8_t> module;
    std::optional<ScoreFault> fault;
};

CompiledScore compileScore(std::string_view score);

// "NAME:LINE: what is wrong", or "NAME: what is wrong" for the score as a whole.
std::string describeScoreFault(const ScoreFault& fault, const std::string& sourceName);

}  // namespace tracker
