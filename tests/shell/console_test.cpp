// The key poll on the PC model: which waiting keys end the show. DOS hands
// an extended key over as 0, then its scan code; a scan code is no
// character, whatever its value (Alt+]'s is 1Bh, Escape's own code).
#include "shell/console.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/pc_machine.h"

namespace {

TEST(KeyPoll, EscapeEndsAnExtendedKeyNever) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // as DOS function 06h would give them
        bool ends;
        size_t left;  // still waiting after the poll
    };
    const Case cases[] = {
        {"Escape", {27}, true, 0},
        {"Alt+] (scan code 1Bh)", {0, 0x1B}, false, 0},
        {"Alt+Escape (scan code 01h)", {0, 0x01}, false, 0},
        {"a key, then Escape", {'a', 27}, true, 0},
        {"an arrow, then Escape", {0, 0x48, 27}, true, 0},
        {"Alt+], then Escape", {0, 0x1B, 27}, true, 0},
        {"what follows the Escape waits for the next poll", {27, 'x', 27}, true, 2},
        {"nothing waiting", {}, false, 0},
    };
    for (const Case& c : cases) {
        machine::PcMachine machine;
        machine.makeCurrent();
        for (uint8_t b : c.bytes) machine.pushKey(b);
        EXPECT_EQ(pollForEscape(), c.ends) << c.name;
        EXPECT_EQ(machine.pendingKeys(), c.left) << c.name;
    }
}

}  // namespace
