// The validator that stands between a user's file and the player.
#include <functional>

#include "tests/music/music_test_support.h"
#include "tracker/module_validator.h"

namespace musictest {
namespace {

using tracker::validateModule;

// Two patterns, three positions, tracks 0 (silent) and 5 (two events).
ModuleBuilder goodModule() {
    // Track 0 is a single empty run, 0x80 | 64 rows = 0xC0. Track 5 has an event in its first row
    // and one in its last, so the module ends with the three bytes of the row 63 event; the cases
    // that cut bytes off the end depend on that.
    ModuleBuilder b;
    b.instrument(1, kOrgan).order({0, 1, 0});
    b.pattern({0, 0, 0, 0, 0, 0, 0, 0, 5}).pattern({5, 0, 0, 0, 0, 0, 0, 0, 0});
    b.track(0, {0xC0}).track(5, sparseTrack({{0, {1, 4, 1}}, {63, {12, 7, 26, 15, 127}}}));
    return b;
}

// Each pattern takes 18 bytes: nine channels with a two-byte track number each.
constexpr size_t kTrackCount = kPatternTableOffset + 2 * 18;  // two patterns
constexpr size_t kFirstTrack = kTrackCount + 2;
// Skips track 0's number (2 bytes), its one item (1) and track 5's number (2), which lands on the
// row 0 event of track 5.
constexpr size_t kFirstEvent = kFirstTrack + 2 + 1 + 2;  // track 0 is one byte, then track 5's number

TEST(ModuleValidator, AcceptsAWellFormedModule) { EXPECT_FALSE(validateModule(goodModule().bytes())); }

TEST(ModuleValidator, RejectsEachBrokenRuleNamingItsOffset) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        // 0 means the offset is not compared, as in the cases that check the message alone.
        size_t offset;
        const char* says;
    } cases[] = {
        {"empty file", [](auto& m) { m.clear(); }, 0, "inside the header"},
        {"cut in the header", [](auto& m) { m.resize(0x3A0); }, 0x3A0, "inside the header"},
        {"song length 0", [](auto& m) { m[kSongLengthOffset] = 0; }, kSongLengthOffset, "song length 0"},
        {"song length 129", [](auto& m) { m[kSongLengthOffset] = 129; }, kSongLengthOffset, "song length 129"},
        {"played pattern above H", [](auto& m) { m[kOrderListOffset + 2] = 2; }, kOrderListOffset + 2,
         "plays pattern 2"},
        {"pattern table cut", [](auto& m) { m.resize(kPatternTableOffset + 20); }, kPatternTableOffset + 20,
         "pattern table"},
        {"H beyond the file", [](auto& m) { m[kHighestPatternOffset] = 200; }, 0, "pattern table"},
        {"no track",
         [](auto& m) {
             // The count is two bytes, low byte first, so both are cleared.
             m[kTrackCount] = 0;
             m[kTrackCount + 1] = 0;
         },
         kTrackCount, "no track"},
        {"track number 576",
         [](auto& m) {
             // Low byte first: 0x40 and 0x02 make 0x0240 = 576.
             m[kFirstTrack] = 0x40;
             m[kFirstTrack + 1] = 0x02;
         },
         kFirstTrack, "track number 576"},
        {"more tracks than the file has", [](auto& m) { m[kTrackCount] = 3; }, 0, "ends before track 3"},
        {"track shorter than 64 rows", [](auto& m) { m.erase(m.end() - 3, m.end()); }, 0, "after 63 of its 64 rows"},
        {"event cut by the end", [](auto& m) { m.pop_back(); }, 0, "cut off"},
        {"instrument 27",
         [](auto& m) {
             // The instrument number is split over two bytes. Its low four bits go from 0x10 to
             // 0xB0 (11), and bit 0 of the next byte adds 16, which makes 27.
             m[kFirstEvent + 1] |= 0xB0;
             m[kFirstEvent + 2] |= 1;
         },
         kFirstEvent, "instrument 27"},
        {"note 13", [](auto& m) { m[kFirstEvent + 2] = uint8_t((m[kFirstEvent + 2] & 0x0F) | 0xD0); }, kFirstEvent,
         "note 13"},
        {"pattern names an undefined track", [](auto& m) { m[kPatternTableOffset + 16] = 9; },
         kPatternTableOffset + 16, "which no track defines"},
        {"pattern names track 600",
         [](auto& m) {
             // 0x58 and 0x02 make 0x0258 = 600, written to the second channel of pattern 0.
             m[kPatternTableOffset + 2] = 0x58;
             m[kPatternTableOffset + 3] = 2;
         },
         kPatternTableOffset + 2, "track 600"},
        {"larger than 64 KB", [](auto& m) { m.resize(70000); }, 0x10000, "at most 65535"},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so no damage carries over into the next one.
        std::vector<uint8_t> m = goodModule().bytes();
        c.damage(m);
        const auto problem = validateModule(m);
        // Must be an ASSERT: the lines below dereference the result, which is empty when the
        // module was accepted.
        ASSERT_TRUE(problem) << c.name;
        if (c.offset) {
            EXPECT_EQ(problem->offset, c.offset) << c.name;
        }
        EXPECT_NE(problem->message.find(c.says), std::string::npos) << c.name << ": " << problem->message;
        // rfind with position 0 can match only at the very start, so this checks the prefix of the
        // description.
        EXPECT_EQ(tracker::describeProblem(*problem).rfind("offset 0x", 0), 0u) << c.name;
    }
}

TEST(ModuleValidator, AcceptsWhatThePlayerCopesWith) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"unplayed pattern naming an undefined track",
         [](auto& m) {
             // With one position left only pattern 0 is played. The byte 18 into the table is the
             // first channel of pattern 1, which then names track 77 without being reached.
             m[kSongLengthOffset] = 1;
             m[kPatternTableOffset + 18] = 77;
         }},
        {"unplayed order entries hold anything", [](auto& m) { m[kOrderListOffset + 3] = 0xFF; }},
        {"bytes after the last track",
         [](auto& m) {
             // The track count says where the tracks end, so the three extra bytes belong to none
             // of them.
             m.insert(m.end(), {1, 2, 3});
         }},
        {"signature and version are not read",
         [](auto& m) {
             // Damages one byte of each field; the module must still pass.
             m[kSignatureOffset] = 0;
             m[kVersionOffset] = 0x10;
         }},
        {"commands 10..15", [](auto& m) { m[kFirstEvent + 1] = uint8_t((m[kFirstEvent + 1] & 0xF0) | 0x0F); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> m = goodModule().bytes();
        c.change(m);
        const auto problem = validateModule(m);
        EXPECT_FALSE(problem) << c.name << ": " << (problem ? problem->message : "");
    }
}

TEST(ModuleValidator, EveryTruncationIsRejected) {
    const std::vector<uint8_t> full = goodModule().bytes();
    // Stops one byte short of the full size. The last byte belongs to an event, so even the
    // longest cut leaves a track incomplete.
    for (size_t size = 0; size < full.size(); ++size) {
        // An exact-size copy: reading past it would be caught by the sanitizers.
        std::vector<uint8_t> cut(full.begin(), full.begin() + size);
        EXPECT_TRUE(validateModule(cut)) << size;
    }
}

}  // namespace
}  // namespace musictest
