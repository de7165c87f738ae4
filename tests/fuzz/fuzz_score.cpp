// libFuzzer target: the score compiler on any text. It must either compile
// a module that the validator passes or report a fault, never both.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string_view>

#include "tracker/module_validator.h"
#include "tracker/score_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto compiled = tracker::compileScore(std::string_view(reinterpret_cast<const char*>(data), size));
    if (compiled.fault ? !compiled.module.empty() : bool(tracker::validateModule(compiled.module))) std::abort();
    return 0;
}
