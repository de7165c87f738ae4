// The timer interrupt through bindInterruptHandler, in DOSBox: the handler
// runs on every interrupt and sends its own end-of-interrupt (without it hlt
// would wait for ever), the PIT takes a divisor written to port 40h alone, the
// interrupted code's FS survives, and afterwards the vector and the BIOS rate
// come back. Writes TIMER.TXT.
#include <stdint.h>

#include "platform/far_memory.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "tests/dos/dos_machine.h"

namespace {

CheckReport report;
volatile uint32_t handlerTicks;

void tickHandler() {
    handlerTicks = handlerTicks + 1;
    (void)platform::farRead(0xB800, 0);  // loads FS inside the interrupt
    platform::outByte(0x20, 0x20);
}

void setDivisor(uint16_t divisor) {
    platform::outByte(0x40, static_cast<uint8_t>(divisor));
    platform::outByte(0x40, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

int introMain() {
    const platform::InterruptVector biosVector = platform::dosGetVector(0x08);
    platform::disableInterrupts();
    platform::dosSetVector(0x08, platform::bindInterruptHandler(tickHandler));
    setDivisor(11932);  // 100 Hz
    platform::enableInterrupts();
    dos_test::awaitInterrupts(2);  // the new divisor is loaded at the next reload

    dos_test::setFsSegment(0xB000);
    const uint32_t biosStart = dos_test::biosTicks();
    const uint32_t start = handlerTicks;
    bool fsKept = true;
    for (int i = 0; i < 100; ++i) {
        dos_test::halt();
        fsKept = fsKept && dos_test::fsSegment() == 0xB000;
    }
    const uint32_t ticks = handlerTicks - start;
    const uint32_t biosWhileHooked = dos_test::biosTicks() - biosStart;
    const uint16_t hookedReload = dos_test::pitReloadSeen([] { return handlerTicks; });

    platform::disableInterrupts();
    setDivisor(0);  // 65536, as the BIOS had it and the intro leaves it
    platform::dosSetVector(0x08, biosVector);
    platform::enableInterrupts();
    dos_test::awaitInterrupts(2);

    report.text.text("  handler ticks over 100 halts: ")
        .number(static_cast<int32_t>(ticks))
        .text(", PIT reload seen ")
        .number(hookedReload)
        .line();
    report.check("the handler runs on every timer interrupt and acknowledges it", ticks == 100);
    report.check("divisor 11932 taken from port 40h alone", hookedReload >= 11900 && hookedReload <= 11932);
    report.check("the interrupted code's FS survives the interrupts", fsKept);
    report.check("the BIOS handler is not chained while hooked", biosWhileHooked == 0);
    report.check("vector 08h restored", platform::dosGetVector(0x08) == biosVector);

    const uint32_t after = handlerTicks;
    const uint32_t biosAfter = dos_test::biosTicks();
    dos_test::awaitInterrupts(10);
    const uint32_t biosTicksAfter = dos_test::biosTicks() - biosAfter;
    const uint16_t biosReload = dos_test::pitReloadSeen(dos_test::biosTicks);
    report.text.text("  afterwards: BIOS ticks over 10 halts ")
        .number(static_cast<int32_t>(biosTicksAfter))
        .text(", PIT reload seen ")
        .number(biosReload)
        .line();
    report.check("afterwards the BIOS clock ticks at its own rate and our handler is out",
                 biosTicksAfter == 10 && biosReload >= 0xFF00 && handlerTicks == after);
    return report.finish("TIMER.TXT", "TIMER.TMP");
}
