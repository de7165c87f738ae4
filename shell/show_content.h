// The show's content: its title, the message the beat spells out and the
// song, in one block the show plays from (docs/remix-format.md): its layout,
// its check and its fields. Which block the show plays is
// shell/current_show_content.h.
//
// Layout, little-endian, packed:
//   0   8  marker "FLAMEMIX"
//   8   2  version (1)
//   10  2  capacity: the payload bytes the block has room for
//   12  2  payload bytes in use
//   14  4  CRC-32 (IEEE 802.3, zlib's) of the payload bytes in use
//   18     payload: title length (1 byte), title (code page 437, no NUL),
//          message length (2), message (the joined text, no NUL),
//          module length (2), module; then zeros up to 18 + capacity
#pragma once

#include <stdint.h>

#include "effects/message_text.h"
#include "music/amd_module.h"

constexpr uint8_t kShowContentMagicBytes = 8;
constexpr char kShowContentMagic[kShowContentMagicBytes + 1] = "FLAMEMIX";
constexpr uint16_t kShowContentVersion = 1;

constexpr uint16_t kShowContentVersionAt = 8;
constexpr uint16_t kShowContentCapacityAt = 10;
constexpr uint16_t kShowContentInUseAt = 12;
constexpr uint16_t kShowContentCrcAt = 14;
constexpr uint16_t kShowContentHeaderBytes = 18;

// What each field may hold: the title a line of a release's FILE_ID.DIZ, the
// message what MessageText holds with its NUL, the module twice today's
// song and then some.
constexpr uint8_t kShowTitleMaxBytes = 40;
constexpr uint16_t kShowMessageMaxBytes = kMessageTextBytes - 1;
constexpr uint16_t kShowModuleMaxBytes = 7680;
// The payload of the largest block: the fields at their caps with their
// lengths. The DOS program's built-in block has this capacity.
constexpr uint16_t kShowContentMaxCapacity = 1 + kShowTitleMaxBytes + 2 + kShowMessageMaxBytes + 2 +
                                             kShowModuleMaxBytes;

// What checkShowContent finds wrong with a block, the first of these in order.
enum class ShowContentFault : uint8_t {
    none,
    magic,     // no block here: too short for a header, or no marker
    version,   // a version this program does not read
    capacity,  // room claimed beyond the bytes there are
    lengths,   // in use beyond the capacity, fields that do not fill it exactly or over their caps
    checksum,  // the payload's CRC-32 differs from the header's
};

// The fault in words, to follow "This program's show is damaged: ".
const char* describeShowContentFault(ShowContentFault fault);

// Checks the block at `block`, of which `bytes` may be read.
ShowContentFault checkShowContent(const uint8_t* block, uint32_t bytes);

// CRC-32 as zlib's crc32() gives it: reflected, polynomial EDB88320h, from
// and to all ones. Bit by bit: no table to carry.
uint32_t showContentCrc32(const uint8_t* bytes, uint16_t length);

// The fields of a block that passed the check.
struct ShowContentText {
    const uint8_t* bytes;
    uint16_t length;
};
ShowContentText showContentTitle(const uint8_t* block);
ShowContentText showContentMessage(const uint8_t* block);
AmdModule showContentModule(const uint8_t* block);
