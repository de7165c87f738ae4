// The BIOS's time-of-day count moved on by ticks its handler missed.
#include "platform/bios_clock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/pc_machine.h"

namespace {

// Seeds the tick count at 0x46C in a fresh machine's memory, moves it on by a number of ticks, and
// checks the new count, the flag at 0x470 and that the byte after it stays 0.
TEST(BiosClock, AdvancesTheTickCountAndPassesMidnightAsTheBiosDoes) {
    // The count runs from 0 to kDay - 1, so kDay - 546 plus 546 wraps to 0 and sets the flag, and
    // kDay - 100 plus 546 leaves 446.
    constexpr uint32_t kDay = 0x1800B0;
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t ticks;
        uint32_t expectedCount;
        uint8_t expectedFlag;
    };
    const Case cases[] = {
        {"nothing missed", 1234, 0, 1234, 0},
        {"the count's bytes carry", 0x0FFFFF, 1, 0x100000, 0},
        {"one tick short of midnight", kDay - 547, 546, kDay - 1, 0},
        {"onto midnight", kDay - 546, 546, 0, 1},
        {"past midnight", kDay - 100, 546, 446, 1},
        {"more than a day", 5, kDay + 10, 15, 1},
    };
    for (const Case& c : cases) {
        machine::PcMachine machine;
        machine.makeCurrent();
        std::memcpy(machine.memory() + 0x46C, &c.count, 4);
        platform::advanceBiosClock(c.ticks);
        EXPECT_EQ(machine.biosTicks(), c.expectedCount) << c.name;
        EXPECT_EQ(machine.memory()[0x470], c.expectedFlag) << c.name;
        EXPECT_EQ(machine.memory()[0x471], 0) << c.name << ": the byte after the flag";
    }
}

}  // namespace
