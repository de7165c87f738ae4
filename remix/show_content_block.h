// The show's content block of a remix (shell/show_content.h): what the core
// plays, what the build puts into the programs and what a tool writes into a
// copy of the DOS program.
#pragma once

#include <stdint.h>

#include <vector>

#include "remix/remix_file.h"

namespace remix {

// The block of `remix` with room for `capacity` payload bytes (0: just what
// it uses), zeros after its payload. Empty when a field is over its cap or
// the payload does not fit the capacity: never for a remix parseRemix gave,
// whose block fits the largest (kShowContentMaxCapacity).
std::vector<uint8_t> buildShowContent(const Remix& remix, uint16_t capacity = 0);

}  // namespace remix
