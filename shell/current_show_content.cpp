#include "shell/current_show_content.h"

namespace {

// Not part of ShellState: a host sets it before set-up, which resets that.
const uint8_t* currentBlock = kBuiltInShowContent;

}  // namespace

const uint8_t* currentShowContent() { return currentBlock; }

ShowContentFault setShowContent(const uint8_t* block, uint32_t bytes) {
    if (block == nullptr) {
        currentBlock = kBuiltInShowContent;
        return ShowContentFault::none;
    }
    const ShowContentFault fault = checkShowContent(block, bytes);
    if (fault == ShowContentFault::none) currentBlock = block;
    return fault;
}
