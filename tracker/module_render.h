// `amdtool render`: a module played through our OPL2 on the PC model, into
// a WAV file at the chip's own rate.
#pragma once

#include <stdint.h>

#include <span>
#include <string>

#include "frontend/output/output_target.h"

namespace tracker {

// Starts the player as the intro does (mode 0, so command 7 sets the real
// timer rate) and renders `seconds` of machine time. The module must have
// passed validateModule. Throws frontend::FileError when the output cannot be written,
// frontend::Interrupted on a signal.
void renderModule(std::span<const uint8_t> module, double seconds, const frontend::OutputTarget& wav);

}  // namespace tracker
