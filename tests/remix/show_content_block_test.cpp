// The show content block a remix makes: the default remix's is the built-in
// block, a block reads back what went in, and the core's check names each
// kind of damage.
#include "remix/show_content_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "effects/message_text.h"
#include "music/embedded_song.h"
#include "remix/remix_caps.h"
#include "shell/current_show_content.h"
#include "shell/show_content.h"
#include "tests/remix/remix_test_support.h"

namespace {

// Binary mode keeps line ends as stored, so the parser and the comparisons see the file's own
// bytes. A file that does not open gives an empty string, which the caller's check of the first
// lines then reports.
std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A field is a pointer and a length into the block, so the string is built by count and needs no
// terminator.
std::string textOf(ShowContentText field) { return {reinterpret_cast<const char*>(field.bytes), field.length}; }

// Words are stored low byte first: bytes 34h 12h read as 1234h. The caller must keep at + 1 inside
// the block.
uint16_t wordAt(const std::vector<uint8_t>& block, size_t at) { return uint16_t(block[at] | block[at + 1] << 8); }

// EXPECT rather than ASSERT, because a fatal assertion can only return from a void function and
// this one returns the remix.
remix::Remix tinyRemix() {
    const remix::ParsedRemix parsed = remix::parseRemix(
        remixtest::remixText("Caf\xC3\xA9", "| hi \xC2\xB7\n|there\n"));
    EXPECT_FALSE(parsed.error);
    return parsed.remix;
}

TEST(ShowContentBlock, TheDefaultRemixMakesTheBuiltInBlock) {
    const std::string file = readWhole(INTRO_DEFAULT_REMIX);
    // The 14 characters after kFirstLine are a line end, "title Cinder" and another line end. A
    // carriage return in the file would fail here, before the parse.
    ASSERT_EQ(file.substr(0, remix::kFirstLine.size() + 14), std::string(remix::kFirstLine) + "\ntitle Cinder\n");
    const remix::ParsedRemix parsed = remix::parseRemix(file);
    ASSERT_FALSE(parsed.error) << remix::describeRemixError(*parsed.error, INTRO_DEFAULT_REMIX);

    // Today's show: the stored message joined end to end, the embedded song.
    std::string message;
    // The pieces are joined with nothing between them, so any space between two must already be in
    // the strings.
    for (const char* string : kMessageStrings) message += string;
    EXPECT_EQ(parsed.remix.message, message);
    EXPECT_EQ(parsed.remix.module,
              std::vector<uint8_t>(kEmbeddedSong.bytes, kEmbeddedSong.bytes + kEmbeddedSong.size));

    const std::vector<uint8_t> block = remix::buildShowContent(parsed.remix);
    // Comparing whole vectors covers the header, the checksum and the block's size as well as the
    // three fields.
    EXPECT_EQ(block, std::vector<uint8_t>(kBuiltInShowContent, kBuiltInShowContent + kBuiltInShowContentBytes));
    EXPECT_EQ(checkShowContent(kBuiltInShowContent, kBuiltInShowContentBytes), ShowContentFault::none);
}

TEST(ShowContentBlock, ReadsBackWhatWentIn) {
    const remix::Remix remix = tinyRemix();
    // Capacity 0 asks for a block just as large as its fields need; any other value fixes the
    // payload's room, and the rest is filled.
    for (const uint16_t capacity : {uint16_t(0), kShowContentMaxCapacity}) {
        const std::vector<uint8_t> block = remix::buildShowContent(remix, capacity);
        // One length byte precedes the title and a length word precedes the message and the
        // module. Here the title takes 4 bytes and the message 12, so 1 + 4 + 2 + 12 + 2 = 21
        // bytes come on top of the module.
        const size_t inUse = 1 + remix.title.size() + 2 + remix.message.size() + 2 + remix.module.size();
        ASSERT_EQ(block.size(), kShowContentHeaderBytes + (capacity ? capacity : inUse));
        EXPECT_EQ(std::string(block.begin(), block.begin() + 8), "FLAMEMIX");
        EXPECT_EQ(wordAt(block, kShowContentVersionAt), 1);
        // The stored capacity counts the payload's room without the header.
        EXPECT_EQ(wordAt(block, kShowContentCapacityAt), block.size() - kShowContentHeaderBytes);
        EXPECT_EQ(wordAt(block, kShowContentInUseAt), inUse);
        // zlib's CRC-32 of the payload in use.
        const uint32_t crc = uint32_t(::crc32(0, block.data() + kShowContentHeaderBytes, uInt(inUse)));
        // The checksum lies as two words, low word first. The high word is widened to unsigned 32
        // bits before the shift, since a shift in int could reach the sign bit. The sum covers the
        // bytes in use, not the header or the fill.
        EXPECT_EQ(wordAt(block, kShowContentCrcAt) | uint32_t(wordAt(block, kShowContentCrcAt + 2)) << 16, crc);
        // With capacity 0 there is no fill, and all_of is true for an empty range.
        EXPECT_TRUE(std::all_of(block.begin() + kShowContentHeaderBytes + inUse, block.end(),
                                [](uint8_t b) { return b == 0; }));

        ASSERT_EQ(checkShowContent(block.data(), uint32_t(block.size())), ShowContentFault::none);
        // The two-byte UTF-8 letters went in as C3 A9 and C2 B7 and come out as the single bytes
        // 82h and FAh, their values in code page 437. The lengths count these converted bytes.
        EXPECT_EQ(textOf(showContentTitle(block.data())), "Caf\x82");
        // Each message line is followed by one space, the last included, so the two lines run on
        // as one text.
        EXPECT_EQ(textOf(showContentMessage(block.data())), " hi \xFA there ");
        const AmdModule module = showContentModule(block.data());
        EXPECT_EQ(std::vector<uint8_t>(module.bytes, module.bytes + module.size), remix.module);
    }
}

TEST(ShowContentBlock, RefusesFieldsOverTheirCapsOrTheRoom) {
    const remix::Remix remix = tinyRemix();
    // The variable remix does not hide the namespace here, because a name before :: is looked up
    // among namespaces and types only. Each copy then breaks a single rule, so a refusal can be
    // laid to that rule.
    remix::Remix longTitle = remix, longMessage = remix, longModule = remix, noTitle = remix;
    longTitle.title.assign(kShowTitleMaxBytes + 1, 'a');
    longMessage.message.assign(kShowMessageMaxBytes + 1, 'a');
    longModule.module.resize(kShowModuleMaxBytes + 1);
    noTitle.title.clear();
    // Refusal shows as an empty vector, so a caller must test for it before reading any header
    // word.
    for (const remix::Remix& r : {longTitle, longMessage, longModule, noTitle}) {
        EXPECT_TRUE(remix::buildShowContent(r).empty());
    }
    // The fields are each within their caps here, but they need more than 21 bytes and the room is
    // 10.
    EXPECT_TRUE(remix::buildShowContent(remix, 10).empty());
    // All fields at their caps fill the largest block exactly.
    remix::Remix largest = remix;
    largest.title.assign(kShowTitleMaxBytes, 'a');
    largest.message.assign(kShowMessageMaxBytes, 'a');
    largest.module.resize(kShowModuleMaxBytes);
    // The three caps plus the 5 length bytes add up to kShowContentMaxCapacity, so changing one of
    // these constants alone breaks this test.
    const std::vector<uint8_t> block = remix::buildShowContent(largest, kShowContentMaxCapacity);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(wordAt(block, kShowContentInUseAt), kShowContentMaxCapacity);
}

TEST(ShowContentBlock, TheCheckNamesEachKindOfDamage) {
    // A room of 1000h leaves space after the fields, and the cases below rely on it: a high byte
    // of 20h makes 2000h or more, beyond this room.
    const std::vector<uint8_t> good = remix::buildShowContent(tinyRemix(), 0x1000);
    ASSERT_FALSE(good.empty());
    const uint8_t titleLength = good[kShowContentHeaderBytes];
    // The message's length word follows the title, whose length is 4 here, so it lies 5 bytes into
    // the payload. Its text starts 2 bytes further on.
    const size_t messageLengthAt = kShowContentHeaderBytes + 1 + titleLength;
    constexpr size_t kNone = SIZE_MAX;
    // The order of the checks shows in these cases: a title length of 0 also spoils the checksum,
    // yet the fault expected is lengths. The last case needs the good checksum's top byte to be
    // other than 0, or nothing would change.
    struct Case {
        const char* what;
        size_t at;      // the byte changed (kNone: none)
        uint8_t value;  // to this
        size_t bytes;   // of the block that may be read
        ShowContentFault fault;
        const char* says;
    } cases[] = {
        {"a letter of the marker", 3, 'X', good.size(), ShowContentFault::magic, "its content block is missing"},
        {"shorter than a header", kNone, 0, kShowContentHeaderBytes - 1, ShowContentFault::magic,
         "its content block is missing"},
        {"version 2", kShowContentVersionAt, 2, good.size(), ShowContentFault::version,
         "its content block is of a version this program does not read"},
        {"room beyond the bytes", kShowContentCapacityAt + 1, 0x20, good.size(), ShowContentFault::capacity,
         "its content block claims more room than it has"},
        {"cut before its room ends", kNone, 0, good.size() - 1, ShowContentFault::capacity,
         "its content block claims more room than it has"},
        {"in use beyond the room", kShowContentInUseAt + 1, 0x20, good.size(), ShowContentFault::lengths,
         "the lengths in its content block do not add up"},
        {"no title", kShowContentHeaderBytes, 0, good.size(), ShowContentFault::lengths,
         "the lengths in its content block do not add up"},
        {"a title over its cap", kShowContentHeaderBytes, kShowTitleMaxBytes + 1, good.size(),
         ShowContentFault::lengths, "the lengths in its content block do not add up"},
        {"a message longer than the payload", messageLengthAt + 1, 0x10, good.size(), ShowContentFault::lengths,
         "the lengths in its content block do not add up"},
        {"a byte of the message", messageLengthAt + 3, 'X', good.size(), ShowContentFault::checksum,
         "its content block fails its checksum"},
        {"a byte of the checksum", kShowContentCrcAt + 3, 0, good.size(), ShowContentFault::checksum,
         "its content block fails its checksum"},
    };
    // The undamaged block must pass first, or the faults below could come from the block itself.
    ASSERT_EQ(checkShowContent(good.data(), uint32_t(good.size())), ShowContentFault::none);
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<uint8_t> block = good;
        if (c.at != kNone) block[c.at] = c.value;
        // The size passed is the case's own, so a cut block is simulated while the vector keeps
        // its full length.
        const ShowContentFault fault = checkShowContent(block.data(), uint32_t(c.bytes));
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_STREQ(describeShowContentFault(fault), c.says) << c.what;
    }
}

}  // namespace
