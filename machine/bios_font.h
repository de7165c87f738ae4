// The video BIOS's 8x8 character set, code page 437: one byte per glyph row,
// the most significant bit leftmost.
#pragma once

#include <stdint.h>

namespace machine {
extern const uint8_t kBiosFont8x8[256][8];
}
