// Finished frames pinned by their hashes: the picture itself, not one target
// against another. The DOS and web checks compare a target with the host, so
// a change to what a frame draws (a step of the frame dropped or moved) passes
// them all; this table does not.
//
// A frame is VGA memory (64 000 bytes) then the DAC (256 x 3 bytes), hashed
// with FNV-1a 64, after the blur pass that showed it; frames count from 1
// over both phases, as intro-capture counts them.
//
// When the frames change on purpose: run
//   INTRO_PRINT_PINNED_FRAMES=1 build/tests/shell/shell_tests --gtest_filter='PinnedFrames.*'
// paste the table it prints over kPinnedFrames, and say in the change that the
// frames differ and why. The independent checks beside each pin must still hold.
// The table was written from the shipped build; intro-capture shows the same
// frames with --fps 25175000/359200 --escape-at 1082 (--no-synth) --raw and --png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>

#include "frontend/show_runner.h"
#include "machine/pc_machine.h"

namespace {

using frontend::FramePhase;

// --- How the show is stepped: the shipped front ends' runner, at its
// default of one frame per VGA refresh.

struct FinishedFrame {
    int number;  // from 1, over both phases
    FramePhase phase;
    const uint8_t* vga;
    const machine::PcMachine::Dac& dac;
};

// A whole show: Escape pressed before frame `escapeAt` is polled, the music's
// end run in machine time. False when the show did not start.
bool runShow(bool synth, int escapeAt, const std::function<void(const FinishedFrame&)>& onFrame) {
    frontend::ShowRunner runner({.machine = {.synthPresent = synth}});
    if (!runner.start()) return false;
    if (escapeAt <= 1) runner.pressKey(27);
    while (runner.step()) {
        const frontend::ShownFrame& f = runner.frame();
        onFrame({int(f.number), f.phase, runner.indices(), runner.dac()});
        if (int(f.number) + 1 == escapeAt) runner.pressKey(27);
    }
    return !runner.stopped() && runner.error().empty();
}

// --- The pins.

constexpr int kEscapeAt = 1082;  // Escape before this frame: 1081 frames of the main phase

// What else must hold of a pinned frame, whatever its hash.
enum class Shows {
    noWord,   // nothing above index 24: the main phase's 25s blur to 24 and less
    welcome,  // "welcome" in its box in the word band, nothing above 24 elsewhere
    aWord,    // a word in the word band, nothing above 24 elsewhere
    flyAway,  // the cube in the fly-away's 49 over the screen
    theEnd,   // the show's last frame; the words long gone, the same with and without the music
};

struct Pin {
    const char* what;
    bool synth;
    int frame;
    FramePhase phase;
    Shows shows;
    uint64_t hash;
};

// clang-format off
const Pin kPinnedFrames[] = {
    {"the first frame",       true,     1, FramePhase::main,    Shows::noWord,  0x86097415E173DA66u},
    {"the word welcome",      true,   279, FramePhase::main,    Shows::welcome, 0x320C0F07840DFE6Fu},
    {"a late word",           true,  1080, FramePhase::main,    Shows::aWord,   0xCEF03334928FB86Bu},
    {"the fly-away's first",  true,  1082, FramePhase::flyAway, Shows::flyAway, 0x6E38A9A712DC7C78u},
    {"the fly-away's last",   true,  1259, FramePhase::flyAway, Shows::theEnd,  0x99071657E912793Au},
    {"the first frame",       false,    1, FramePhase::main,    Shows::noWord,  0x86097415E173DA66u},
    {"no word on its beat",   false,  279, FramePhase::main,    Shows::noWord,  0x599C2F69E7EF47B7u},
    {"late, still no word",   false, 1080, FramePhase::main,    Shows::noWord,  0xF15A17FDF4E36C2Bu},
    {"the fly-away's first",  false, 1082, FramePhase::flyAway, Shows::flyAway, 0xAADB81F95033C0BFu},
    {"the fly-away's last",   false, 1259, FramePhase::flyAway, Shows::theEnd,  0x99071657E912793Au},
};
// clang-format on
// (At one frame per VGA refresh "welcome" comes on frame 279; at 70 frames a
// second it would be 282.)

const char* const kShowsNames[] = {"noWord", "welcome", "aWord", "flyAway", "theEnd"};

// As the table writes it, so a failure shows the hash to compare.
std::string hexText(uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", (unsigned long long)hash);
    return text;
}

uint64_t frameHash(const FinishedFrame& f) {
    uint64_t hash = 0xCBF29CE484222325u;
    const auto fold = [&](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
    };
    fold(f.vga, machine::kVgaBytes);
    fold(&f.dac[0][0], sizeof f.dac);
    return hash;
}

// The fly-away's length, from where the main phase's swing left camera 0
// (x = 100 sin(p / 2), z = 400 sin(p) - 800, p = 0.05 a frame): a frame per
// unit of x back to the centre line, then 7 forward a frame until z is 200.
int expectedFlyAwayFrames(int mainFrames) {
    const double phase = 0.05 * mainFrames;
    const double x = 100 * std::sin(phase / 2);
    const double z = 400 * std::sin(phase) - 800;
    return int(x < 0 ? std::ceil(-x) : 0) + int(std::ceil((200 - z) / 7));
}

// DAC entry i of the show's two gradients: black to red, red to yellow.
machine::PcMachine::Dac::value_type gradientEntry(int i) {
    if (i < 25) return {uint8_t(2.5 * i), 0, 0};
    return {63, uint8_t(2.5 * (i - 25)), 0};
}

// Pixels above index 24 in rows [top, bottom) and columns [left, right).
int brightPixels(const uint8_t* vga, int top, int bottom, int left = 0, int right = 320) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += int(std::count_if(vga + 320 * y + left, vga + 320 * y + right, [](uint8_t v) { return v > 24; }));
    return n;
}

// The words stand from row 180 in 16 rows of 2x2 dots, in cells of 16
// columns centred on column 160; the blur carries them up a row a frame.
constexpr int kWordBandTop = 170;
constexpr int kCell = 16;
constexpr int kWelcomeLeft = 160 - 7 * kCell / 2;
constexpr int kWelcomeRight = 160 + 7 * kCell / 2;

void checkWhatItShows(Shows shows, const uint8_t* vga) {
    const int all = brightPixels(vga, 0, 200);
    switch (shows) {
    case Shows::noWord:
        EXPECT_EQ(all, 0);
        break;
    case Shows::welcome: {
        const int box = brightPixels(vga, kWordBandTop, 200, kWelcomeLeft, kWelcomeRight);
        EXPECT_GE(box, 50);
        EXPECT_EQ(all, box) << "bright pixels outside the word's box";
        EXPECT_GT(brightPixels(vga, kWordBandTop, 200, kWelcomeLeft, kWelcomeLeft + kCell), 0) << "no 'w'";
        EXPECT_GT(brightPixels(vga, kWordBandTop, 200, kWelcomeRight - kCell, kWelcomeRight), 0) << "no last 'e'";
        break;
    }
    case Shows::aWord: {
        const int band = brightPixels(vga, kWordBandTop, 200);
        EXPECT_GE(band, 50);
        EXPECT_EQ(all, band) << "bright pixels above the word band";
        break;
    }
    case Shows::flyAway: {
        // As the DOS check has it: 100 and more over four bands of 20 rows.
        int bands = 0;
        for (int top = 0; top < 200; top += 20) bands += brightPixels(vga, top, top + 20) > 0;
        EXPECT_GE(all, 100);
        EXPECT_GE(bands, 4);
        break;
    }
    case Shows::theEnd:
        break;
    }
}

TEST(PinnedFrames, TheFinishedFramesAreThePinnedOnes) {
    const bool print = std::getenv("INTRO_PRINT_PINNED_FRAMES") != nullptr;
    uint64_t firstHash[2] = {}, lastHash[2] = {};
    for (const bool synth : {true, false}) {
        SCOPED_TRACE(synth ? "with the synthesizer" : "without the synthesizer");
        int frames = 0, flyAwayFrames = 0, highest = 0;
        bool shown[std::size(kPinnedFrames)] = {};
        const auto onFrame = [&](const FinishedFrame& f) {
            frames = f.number;
            flyAwayFrames += f.phase == FramePhase::flyAway;
            highest = std::max<int>(highest, *std::max_element(f.vga, f.vga + machine::kVgaBytes));
            lastHash[synth] = frameHash(f);
            if (f.number == 1) firstHash[synth] = lastHash[synth];
            for (size_t i = 0; i < std::size(kPinnedFrames); ++i) {
                const Pin& pin = kPinnedFrames[i];
                if (pin.synth != synth || pin.frame != f.number) continue;
                shown[i] = true;
                SCOPED_TRACE(std::string(pin.what) + ", frame " + std::to_string(f.number));
                if (print) {
                    std::printf("    {\"%s\", %s, %d, FramePhase::%s, Shows::%s, %su},\n", pin.what,
                                synth ? "true" : "false", pin.frame,
                                f.phase == FramePhase::main ? "main" : "flyAway", kShowsNames[int(pin.shows)],
                                hexText(lastHash[synth]).c_str());
                }
                EXPECT_EQ(hexText(lastHash[synth]), hexText(pin.hash));
                EXPECT_EQ(f.phase, pin.phase);
                for (int c = 0; c < 50; ++c) EXPECT_EQ(f.dac[c], gradientEntry(c)) << "DAC entry " << c;
                checkWhatItShows(pin.shows, f.vga);
            }
        };
        ASSERT_TRUE(runShow(synth, kEscapeAt, onFrame));
        EXPECT_LE(highest, 49) << "nothing is drawn above 49";
        EXPECT_EQ(flyAwayFrames, expectedFlyAwayFrames(kEscapeAt - 1));
        EXPECT_EQ(frames, kEscapeAt - 1 + flyAwayFrames);
        for (size_t i = 0; i < std::size(kPinnedFrames); ++i) {
            const Pin& pin = kPinnedFrames[i];
            if (pin.synth != synth) continue;
            EXPECT_TRUE(shown[i]) << pin.what << ": the show has no frame " << pin.frame;
            if (pin.shows == Shows::theEnd) {
                EXPECT_EQ(pin.frame, frames) << pin.what << " is not the last frame";
            }
        }
    }
    // Line 0 of the message is an empty beat, and only the words follow the
    // music: the first frames agree, and the last ones once the words are gone.
    EXPECT_EQ(firstHash[true], firstHash[false]);
    EXPECT_EQ(lastHash[true], lastHash[false]);
}

}  // namespace
