// libFuzzer target: the score compiler on any text. It must either compile
// a module that the validator passes or report a ScoreError; nothing else.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string_view>

#include "tracker/module_validator.h"
#include "tracker/score_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto module = tracker::compileScore(std::string_view(reinterpret_cast<const char*>(data), size),
                                                  "fuzz");
        if (tracker::validateModule(module)) std::abort();
    } catch (const tracker::ScoreError&) {
    }
    return 0;
}
