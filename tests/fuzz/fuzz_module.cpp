// libFuzzer target: the module validator on any bytes, and the player on
// every module the validator passes. The player must then never read outside
// the module (AddressSanitizer sees the exact-size input buffer) nor trip
// undefined behaviour. Built by fuzz.sh with clang++.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>

#include "music/opl_driver.h"
#include "music/sequencer.h"
#include "music/timer_service.h"
#include "platform/platform.h"
#include "tracker/module_validator.h"

// A silent PC: the chip answers the probe, everything else goes nowhere.
namespace platform {
void outByte(uint16_t, uint8_t) {}
uint8_t inByte(uint16_t) { return 0x00; }
void disableInterrupts() {}
void enableInterrupts() {}
InterruptVector dosGetVector(uint8_t) { return {0, 0}; }
void dosSetVector(uint8_t, InterruptVector) {}
InterruptVector bindInterruptHandler(InterruptHandler) { return {0, 0}; }
void awaitBiosTicks(uint8_t) {}
}  // namespace platform

namespace {
// Long enough for any speed-1 song of 128 positions to loop, bounded for speed.
constexpr int kTicks = 128 * 64 + 500;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (tracker::validateModule(std::span<const uint8_t>(data, size))) return 0;
    auto state = std::make_unique<PlayerState>();
    const AmdModule module{data, uint16_t(size)};
    startMusic(module, *state, 1);
    for (int i = 0; i < kTicks; ++i) playerTick();
    stopMusic();
    return 0;
}
