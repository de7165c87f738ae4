// `amdtool info`: a validated module in readable text.
#pragma once

#include <stdint.h>

#include <ostream>
#include <span>

namespace tracker {

// The module must have passed validateModule.
void printModuleInfo(std::span<const uint8_t> bytes, std::ostream& out);

}  // namespace tracker
