// Checks a module from a user's file against every assumption the player
// makes about it, before anything plays it. Reads nothing outside `bytes`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>
#include <string>

namespace tracker {

struct ModuleProblem {
    size_t offset;        // where in the file the fault is
    std::string message;  // what is wrong there
};

// "offset 0x3A4: song length 0: ..." for a message.
std::string describeProblem(const ModuleProblem& problem);

// Nothing when the player may play the module; otherwise the first fault.
std::optional<ModuleProblem> validateModule(std::span<const uint8_t> bytes);

}  // namespace tracker
