#include "tracker/module_trace.h"

#include <cstdio>
#include <memory>

#include "frontend/interrupts.h"
#include "machine/pc_machine.h"
#include "music/amd_module.h"
#include "music/opl_driver.h"
#include "music/sequencer.h"
#include "music/timer_service.h"

namespace tracker {

namespace {

// Turns the port log into register writes and divisors. A register write is
// an index write, status reads, then the data write; the presence probe
// writes index and data back to back, so a data write with no read since its
// index is the probe, not a register write.
class PortLogReader {
public:
    explicit PortLogReader(std::ostream& out) : out_(out) {}

    void read(const std::vector<machine::PortAccess>& log, uint64_t tick) {
        for (const auto& access : log) {
            if (access.port == kOplIndexPort) {
                if (access.isWrite) {
                    index_ = access.value;
                    readsSinceIndex_ = 0;
                } else {
                    ++readsSinceIndex_;
                }
            } else if (access.port == kOplDataPort && access.isWrite) {
                if (readsSinceIndex_ != 0) line(tick, "%02X %02X", index_, access.value);
            } else if (access.port == kPitChannel0Port && access.isWrite) {
                if (!highByteNext_) {
                    lowByte_ = access.value;
                    highByteNext_ = true;
                } else {
                    highByteNext_ = false;
                    line(tick, "divisor %04X", unsigned(lowByte_ | (access.value << 8)));
                }
            }
        }
    }

private:
    void line(uint64_t tick, const char* fmt, unsigned a, unsigned b = 0) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%llu ", static_cast<unsigned long long>(tick));
        std::snprintf(text + n, sizeof text - n, fmt, a, b);
        out_ << text << '\n';
    }

    std::ostream& out_;
    uint8_t index_ = 0;
    unsigned readsSinceIndex_ = 0;
    bool highByteNext_ = false;
    uint8_t lowByte_ = 0;
};

}  // namespace

void traceModule(std::span<const uint8_t> module, uint64_t ticks, uint8_t mode, std::ostream& out,
                 const std::function<void()>& afterTick) {
    machine::PcMachine machine({.synthPresent = true, .logPorts = true});
    machine.makeCurrent();
    const AmdModule amd{module.data(), uint16_t(module.size())};
    auto state = std::make_unique<PlayerState>();
    PortLogReader reader(out);
    startMusic(amd, *state, mode);
    reader.read(machine.portLog(), 0);
    machine.clearPortLog();
    for (uint64_t tick = 1; tick <= ticks; ++tick) {
        frontend::throwIfInterrupted();
        playerTick();
        reader.read(machine.portLog(), tick);
        machine.clearPortLog();
        afterTick();
    }
}

}  // namespace tracker
