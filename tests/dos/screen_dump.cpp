// Writes the text screen as it stands to SCREEN.TXT: a first line "mode NN"
// (the BIOS video mode, hex), then the rows of characters with trailing
// blanks dropped. Run after a program that must have left the screen alone.
#include <stdint.h>

#include "platform/dos/dos_files.h"
#include "platform/far_memory.h"
#include "tests/dos/dos_machine.h"

namespace {

constexpr uint16_t kMaxColumns = 80;
constexpr uint16_t kMaxRows = 50;
char dump[16 + kMaxRows * (kMaxColumns + 2)];
uint16_t dumpSize = 0;

void put(char c) { dump[dumpSize++] = c; }

void putHex(uint8_t value) {
    put("0123456789ABCDEF"[value >> 4]);
    put("0123456789ABCDEF"[value & 15]);
}

}  // namespace

int introMain() {
    const uint8_t mode = dos_test::biosVideoMode();
    for (const char* p = "mode "; *p; ++p) put(*p);
    putHex(mode);
    put('\r');
    put('\n');
    // Colour text modes at B800h, the monochrome one at B000h; graphics modes
    // have no characters to read.
    if (mode <= 0x03 || mode == 0x07) {
        const uint16_t segment = mode == 0x07 ? 0xB000 : 0xB800;
        const uint16_t columns = platform::farRead(0x40, 0x4A);  // BIOS data area
        uint16_t rows = static_cast<uint16_t>(platform::farRead(0x40, 0x84) + 1);
        if (rows < 25 || rows > kMaxRows) rows = 25;  // an older BIOS leaves the byte 0
        for (uint16_t r = 0; r < rows; ++r) {
            const uint16_t lineStart = dumpSize;
            uint16_t length = 0;
            for (uint16_t c = 0; c < columns && c < kMaxColumns; ++c) {
                const uint8_t code = platform::farRead(segment, static_cast<uint16_t>(2 * (r * columns + c)));
                put(code < 0x20 ? ' ' : static_cast<char>(code));
                if (code > 0x20) length = static_cast<uint16_t>(c + 1);
            }
            dumpSize = static_cast<uint16_t>(lineStart + length);
            put('\r');
            put('\n');
        }
    }
    return platform::dos::saveFile("SCREEN.TXT", "SCREEN.TMP", dump, dumpSize) ? 0 : 1;
}
