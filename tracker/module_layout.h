// Lays a parsed score out as a module in the packed layout: the header, the
// order list, the pattern table and the packed tracks, checked by the
// validator before it is handed out.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tracker/score.h"

namespace tracker {

std::vector<uint8_t> layOutModule(const Score& score, const std::string& sourceName);

}  // namespace tracker
