/*
 * Lays a remix out as the binary block the show reads: a header, then the title, message and
 * module, each after its length, then zeros up to the capacity. The header's space is reserved
 * first and filled in last, because its sizes and checksum depend on the finished payload.
 */
#include "remix/show_content_block.h"

#include <algorithm>

#include "remix/remix_caps.h"
#include "shell/show_content.h"

namespace remix {

namespace {

// Low byte first: 300 (0x012C) is stored as 2C 01. The place must already exist in the vector.
void putWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t(value >> 8);
}

void appendWord(std::vector<uint8_t>& out, size_t value) {
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8));
}

}  // namespace

std::vector<uint8_t> buildShowContent(const Remix& remix, uint16_t capacity) {
    if (remix.title.empty() || remix.title.size() > kShowTitleMaxBytes ||
        remix.message.size() > kShowMessageMaxBytes || remix.module.size() > kShowModuleMaxBytes) {
        return {};
    }
    std::vector<uint8_t> block(kShowContentHeaderBytes, 0);
    block.push_back(uint8_t(remix.title.size()));
    block.insert(block.end(), remix.title.begin(), remix.title.end());
    appendWord(block, remix.message.size());
    block.insert(block.end(), remix.message.begin(), remix.message.end());
    appendWord(block, remix.module.size());
    block.insert(block.end(), remix.module.begin(), remix.module.end());

    const uint16_t inUse = uint16_t(block.size() - kShowContentHeaderBytes);
    if (capacity == 0) capacity = inUse;
    if (inUse > capacity) return {};
    std::copy(kShowContentMagic, kShowContentMagic + kShowContentMagicBytes, block.begin());
    putWord(block, kShowContentVersionAt, kShowContentVersion);
    putWord(block, kShowContentCapacityAt, capacity);
    putWord(block, kShowContentInUseAt, inUse);
    // Covers only the bytes in use, so the checksum is the same whatever capacity is asked for.
    const uint32_t crc = showContentCrc32(block.data() + kShowContentHeaderBytes, inUse);
    putWord(block, kShowContentCrcAt, crc & 0xFFFF);
    putWord(block, kShowContentCrcAt + 2, crc >> 16);
    // Only ever grows the block, as inUse is at most the capacity by now.
    block.resize(kShowContentHeaderBytes + capacity, 0);
    return block;
}

}  // namespace remix
