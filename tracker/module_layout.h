// Lays a parsed score out as a module in the packed layout: the header, the
// order list, the pattern table and the packed tracks, checked by the
// validator before it is handed out.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "tracker/score.h"

namespace tracker {

// Nothing when `module` holds the laid-out module; otherwise the first fault
// and `module` is empty.
std::optional<ScoreFault> layOutModule(const Score& score, std::vector<uint8_t>& module);

}  // namespace tracker
