// `amdtool trace`: the register writes and timer divisors the player makes,
// tick by tick, on our PC model with a synthesizer.
#pragma once

#include <stdint.h>

#include <functional>
#include <ostream>
#include <span>

namespace tracker {

// Starts the player as the intro does (with `timerMode`), runs `ticks` ticks
// and writes "TICK REG VALUE" and "TICK divisor XXXX" lines; start-up is tick
// 0. The module must have passed validateModule. The player is not stopped.
// `afterTick` runs after each tick's lines: it may end the trace by throwing
// (standard output that no longer takes them).
void traceModule(
    std::span<const uint8_t> module, uint64_t ticks, uint8_t timerMode, std::ostream& out,
    const std::function<void()>& afterTick = [] {});

}  // namespace tracker
