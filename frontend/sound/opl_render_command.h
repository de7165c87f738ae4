// amdtool opl-render LOG --samples N --wav OUT [--gain G]: plays a register
// log through our OPL2 at the chip's own rate into a mono WAV file, at the
// output gain of intro-capture's --wav, so a capture's log renders to the
// very samples of its WAV at the chip's rate.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include "frontend/sound/opl_log.h"
#include "platform/pc_hardware.h"

namespace frontend {

// Renders `samples` samples, applying each write just before the sample it
// names (writes at or past `samples` are not applied). `sink` receives the
// output in order, in chunks.
void renderOplLog(const std::vector<OplLogEntry>& log, uint64_t samples,
                  const std::function<void(const int16_t*, size_t)>& sink);
// The same, reading the writes as the sound reaches them. Returns the first
// write at or past `samples`, which was read but not applied.
std::optional<OplLogEntry> renderOplLog(OplLogReader& log, uint64_t samples,
                                        const std::function<void(const int16_t*, size_t)>& sink);

}  // namespace frontend

// argv[0] is "opl-render". Returns the process exit status.
int runOplRenderCommand(int argc, char** argv);
