// libFuzzer target: the remix file reader on any bytes. A fault leaves no
// field; a remix it takes is within every cap, its song a module the
// validator passes, and its block one the core's check passes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string_view>

#include "remix/remix_caps.h"
#include "remix/remix_file.h"
#include "remix/show_content_block.h"
#include "shell/show_content.h"
#include "tracker/module_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const remix::ParsedRemix parsed = remix::parseRemix(std::string_view(reinterpret_cast<const char*>(data), size));
    const remix::Remix& r = parsed.remix;
    if (parsed.error) {
        if (!r.title.empty() || !r.message.empty() || !r.module.empty() || parsed.error->message.empty())
            std::abort();
        return 0;
    }
    if (r.title.empty() || r.title.size() > remix::kTitleMaxCharacters ||
        r.message.size() > remix::kMessageMaxBytes || r.module.size() > remix::kModuleMaxBytes ||
        tracker::validateModule(r.module)) {
        std::abort();
    }
    for (const char c : r.title + r.message) {
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0xFF) std::abort();
    }
    const auto block = remix::buildShowContent(r, kShowContentMaxCapacity);
    if (block.empty() || checkShowContent(block.data(), uint32_t(block.size())) != ShowContentFault::none)
        std::abort();
    return 0;
}
