// Our own YM3812 (OPL2) emulator. It has no clock of its own: the host owns
// time and asks for samples at the chip's native rate.
//
// API contract (the implementation may add to it, not change it):
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace opl2 {

constexpr uint32_t kMasterClockHz = 3579545;
constexpr uint32_t kMasterClocksPerSample = 72;
constexpr double kSampleRateHz = double(kMasterClockHz) / kMasterClocksPerSample;  // ~49 715.9

class Chip {
public:
    Chip();
    ~Chip();
    void reset();                       // power-on state: every register 0, all silent
    void writeAddress(uint8_t address); // port 0x388 write
    void writeData(uint8_t value);      // port 0x389 write: to the latched address
    void writeRegister(uint8_t reg, uint8_t value);
    uint8_t readStatus() const;         // port 0x388 read
    uint8_t registerValue(uint8_t reg) const;  // last value written (inspection)
    // Renders `count` mono samples at the chip's rate; the timers advance too.
    void generate(int16_t* out, size_t count);
private:
    struct State;
    State* state_;
};

}  // namespace opl2
