/*
 * Checks a content block and finds the title, message and module in it. checkShowContent works
 * from the header inwards, and each step relies on the ones before: bounds, then field lengths,
 * then the checksum. The title, message and module getters test nothing and point into the block
 * itself, so they need one that has passed the check and stays in place.
 */
#include "shell/show_content.h"

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // 04C11DB7h, bits reversed

// Low byte first, built from single bytes, so the address needs no alignment: 34h 12h gives 1234h.
uint16_t wordAt(const uint8_t* bytes, uint32_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t longAt(const uint8_t* bytes, uint32_t at) {
    return static_cast<uint32_t>(wordAt(bytes, at)) | (static_cast<uint32_t>(wordAt(bytes, at + 2)) << 16);
}

// The marker letter by letter, not as a string: in the DOS program the only
// "FLAMEMIX" is then the block's own, where a tool looks for it.
bool hasMagic(const uint8_t* b) {
    return b[0] == kShowContentMagic[0] && b[1] == kShowContentMagic[1] && b[2] == kShowContentMagic[2] &&
           b[3] == kShowContentMagic[3] && b[4] == kShowContentMagic[4] && b[5] == kShowContentMagic[5] &&
           b[6] == kShowContentMagic[6] && b[7] == kShowContentMagic[7];
}

// Where the fields stand from the payload's start, for a checked block.
uint32_t messageLengthAt(const uint8_t* block) {
    // The title's length byte and the title come first: a 5-byte title puts this 6 bytes past the
    // header.
    return kShowContentHeaderBytes + 1u + block[kShowContentHeaderBytes];
}

uint32_t moduleLengthAt(const uint8_t* block) {
    const uint32_t at = messageLengthAt(block);
    return at + 2 + wordAt(block, at);
}

// The payload's fields fill its bytes in use exactly, each within its cap.
bool lengthsFit(const uint8_t* block, uint16_t inUse) {
    // Held in 32 bits, so adding 16-bit lengths cannot wrap round and pass the tests against
    // inUse. A 5-byte title, 10-byte message and 20-byte module need inUse = 6 + 12 + 22 = 40.
    uint32_t at = 0;  // from the payload's start
    const uint8_t* payload = block + kShowContentHeaderBytes;
    if (inUse < 1) return false;
    const uint8_t title = payload[at];
    at += 1 + title;
    // The message's length word is read next, so both its bytes must lie within inUse.
    if (title == 0 || title > kShowTitleMaxBytes || at + 2 > inUse) return false;
    const uint16_t message = wordAt(payload, at);
    at += 2 + message;
    if (message > kShowMessageMaxBytes || at + 2 > inUse) return false;
    const uint16_t module = wordAt(payload, at);
    at += 2 + module;
    // Equality also rejects bytes left over after the module.
    return module <= kShowModuleMaxBytes && at == inUse;
}

}  // namespace

const char* describeShowContentFault(ShowContentFault fault) {
    switch (fault) {
    case ShowContentFault::none:
        return "nothing is wrong with it";
    case ShowContentFault::magic:
        return "its content block is missing";
    case ShowContentFault::version:
        return "its content block is of a version this program does not read";
    case ShowContentFault::capacity:
        return "its content block claims more room than it has";
    case ShowContentFault::lengths:
        return "the lengths in its content block do not add up";
    case ShowContentFault::checksum:
        return "its content block fails its checksum";
    }
    return "its content block is damaged";
}

ShowContentFault checkShowContent(const uint8_t* block, uint32_t bytes) {
    if (bytes < kShowContentHeaderBytes || !hasMagic(block)) return ShowContentFault::magic;
    if (wordAt(block, kShowContentVersionAt) != kShowContentVersion) return ShowContentFault::version;
    const uint16_t capacity = wordAt(block, kShowContentCapacityAt);
    // The size test above keeps this subtraction from wrapping below zero.
    if (capacity > bytes - kShowContentHeaderBytes) return ShowContentFault::capacity;
    const uint16_t inUse = wordAt(block, kShowContentInUseAt);
    if (inUse > capacity || !lengthsFit(block, inUse)) return ShowContentFault::lengths;
    // By now inUse is within capacity and capacity within the bytes given, so the checksum reads
    // nothing past the block.
    if (showContentCrc32(block + kShowContentHeaderBytes, inUse) != longAt(block, kShowContentCrcAt)) {
        return ShowContentFault::checksum;
    }
    return ShowContentFault::none;
}

uint32_t showContentCrc32(const uint8_t* bytes, uint16_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // A low bit of 1 makes the mask all ones and applies the polynomial; a 0 leaves just the
        // shift.
        for (uint8_t bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
    }
    return ~crc;
}

ShowContentText showContentTitle(const uint8_t* block) {
    return {block + kShowContentHeaderBytes + 1, block[kShowContentHeaderBytes]};
}

ShowContentText showContentMessage(const uint8_t* block) {
    const uint32_t at = messageLengthAt(block);
    return {block + at + 2, wordAt(block, at)};
}

AmdModule showContentModule(const uint8_t* block) {
    const uint32_t at = moduleLengthAt(block);
    return {block + at + 2, wordAt(block, at)};
}
