// The packed event's bit layout against bytes written out by hand, both ways.
#include <gtest/gtest.h>

#include "music/amd_format.h"

namespace {

// Encodes each event and compares the three bytes with the table, then decodes the table's bytes,
// not the encoder's, so a mistake shared by both directions still shows.
TEST(AmdFormat, EventFieldsAndBytes) {
    struct Case {
        const char* name;
        DecodedEvent event;
        uint8_t bytes[kEventBytes];
    };
    // The instrument is split over two bytes: 16 leaves the second byte's high four bits at 0 and
    // sets the third's lowest bit. With note 12 and octave 7 that byte is 0xC0 | 7 << 1 | 1 =
    // 0xCF.
    const Case cases[] = {
        {"nothing", {0, 0, 0, 0, 0}, {0x00, 0x00, 0x00}},
        {"C-4 instrument 1", {1, 4, 1, kCommandArpeggio, 0}, {0x00, 0x10, 0x18}},
        {"volume 40, D-4", {2, 4, 1, kCommandVolume, 40}, {0x28, 0x14, 0x28}},
        {"instrument 16 needs bit 4", {12, 7, 16, kCommandSpeedOrTimer, 0}, {0x00, 0x07, 0xCF}},
        {"every field at its top", {15, 7, 31, 15, 127}, {0x7F, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[kEventBytes];
        encodeEvent(c.event, bytes);
        EXPECT_EQ(bytes[0], c.bytes[0]) << c.name;
        EXPECT_EQ(bytes[1], c.bytes[1]) << c.name;
        EXPECT_EQ(bytes[2], c.bytes[2]) << c.name;
        const DecodedEvent d = decodeEvent(c.bytes[0], c.bytes[1], c.bytes[2]);
        EXPECT_EQ(d.note, c.event.note) << c.name;
        EXPECT_EQ(d.octave, c.event.octave) << c.name;
        EXPECT_EQ(d.instrument, c.event.instrument) << c.name;
        EXPECT_EQ(d.command, c.event.command) << c.name;
        EXPECT_EQ(d.parameter, c.event.parameter) << c.name;
    }
}

}  // namespace
