// The PC's numbers, said once: the I/O ports the intro touches, the video
// modes, the screen, and the clocks. The core, the DOS back end, the PC model
// and the tools all take them from here (freestanding: no library needed).
#pragma once

#include <stdint.h>

// Programmable interval timer (8253/8254), channel 0: the divisor goes to
// port 40h, low byte first, with no command-port write.
constexpr uint16_t kPitChannel0Port = 0x40;
constexpr uint32_t kPitClockHz = 1193182;  // 14 318 180 Hz crystal / 12
// What the music's tempo command divides by its argument: 2 Hz short of the
// PIT's clock, and so on purpose: the song's timer divisors, its tempo and
// its trace are made with it.
constexpr uint32_t kTimerRateDividend = 1193180;

// Interrupt controller (8259): a non-specific end-of-interrupt command to its
// command port ends each timer interrupt.
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

// VGA DAC: the write index, then red, green, blue through the data port.
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;

// OPL2 (YM3812) on an AdLib card.
constexpr uint16_t kOplIndexPort = 0x388;  // register index on write, status on read
constexpr uint16_t kOplDataPort = 0x389;
// 3 579 545 Hz / 72 = 49 715.9 samples a second, as a whole rate (WAV headers).
constexpr uint32_t kOplSampleRateHz = 49716;

// Video BIOS modes, and mode 13h's picture: a byte per pixel, row-major, at
// segment A000h.
constexpr uint8_t kGraphicsMode = 0x13;
constexpr uint8_t kTextMode = 0x03;
constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kScreenHeight = 200;
constexpr uint16_t kVgaSegment = 0xA000;

// DOS hands out memory in paragraphs of 16 bytes (a segment's step).
constexpr uint16_t kParagraphBytes = 16;
