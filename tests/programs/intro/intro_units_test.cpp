// intro's decisions as pure functions: its command lines, the keys as DOS
// delivers them, and the window's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/intro/dos_keys.h"
#include "programs/intro/intro_options.h"
#include "programs/intro/window_layout.h"

namespace {

// ---- intro's options -------------------------------------------------------------------

TEST(IntroOptions, CommandLines) {
    // Only acceptance is compared here; the values an accepted line stores are checked after the
    // loop.
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool valid;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"every flag", {"--fullscreen", "--unpaced", "--no-synth", "--mute"}, true},
        {"fps", {"--fps", "60"}, true},
        {"fps zero", {"--fps", "0"}, false},
        {"fps not a number", {"--fps", "nan"}, false},
        {"fps infinite", {"--fps", "inf"}, false},
        {"fps missing", {"--fps"}, false},
        {"unknown", {"--window"}, false},
        {"stray", {"file"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv{const_cast<char*>("intro")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        intro::IntroOptions o;
        std::string error;
        // A row that should have parsed prints the parser's message; for one wrongly accepted, the
        // trace above gives the name.
        EXPECT_EQ(intro::parseIntroOptions(int(argv.size() - 1), argv.data(), o, error), c.valid) << error;
    }
    // A separate parse looks at the stored values: the rate, a flag that was given and one that
    // was not. The 4 passed below leaves out the nullptr.
    const char* args[] = {"intro", "--fps", "35", "--mute", nullptr};
    intro::IntroOptions o;
    std::string error;
    ASSERT_TRUE(intro::parseIntroOptions(4, const_cast<char**>(args), o, error));
    // The rate is held as a fraction, so a whole number of frames per second is found in the
    // numerator.
    EXPECT_EQ(o.framesPerSecond.numerator, 35u);
    EXPECT_TRUE(o.mute);
    EXPECT_FALSE(o.fullscreen);
}

// VGA's 25.175 MHz dot clock over 800 × 449 dots a frame is 70.0863 Hz, which lies within the
// tolerance around 70.086.
TEST(IntroOptions, DefaultRateIsOneFramePerVgaRefresh) {
    intro::IntroOptions o;
    EXPECT_NEAR(o.framesPerSecond.toDouble(), 70.086, 0.0005);
}

// ---- DOS keys ----------------------------------------------------------------------------

TEST(DosKeys, KeysAsDosDeliversThem) {
    using intro::DosKey;
    struct Case {
        const char* name;
        SDL_Keycode key;
        uint16_t modifiers;
        // An empty DosKey means that the key press delivers nothing by itself.
        DosKey expected;
    };
    // Ctrl with a letter gives the letter's place in the alphabet, C being 3 and Z 26, with either
    // Ctrl key. Function keys run on from F1's 0x3B, so F10 is 0x3B + 9 = 0x44. A plain letter
    // must stay empty because it arrives as text, and would otherwise be typed twice.
    const Case cases[] = {
        {"Escape", SDLK_ESCAPE, 0, {DosKey::kCharacter, 27}},
        {"Enter", SDLK_RETURN, 0, {DosKey::kCharacter, 13}},
        {"Backspace", SDLK_BACKSPACE, 0, {DosKey::kCharacter, 8}},
        {"Ctrl+C is the character 3", SDLK_c, KMOD_LCTRL, {DosKey::kCharacter, 3}},
        {"Ctrl+Z", SDLK_z, KMOD_RCTRL, {DosKey::kCharacter, 26}},
        {"a plain letter comes as text", SDLK_a, 0, {}},
        {"F1", SDLK_F1, 0, {DosKey::kExtended, 0x3B}},
        {"F10", SDLK_F10, 0, {DosKey::kExtended, 0x44}},
        {"Up", SDLK_UP, 0, {DosKey::kExtended, 0x48}},
        {"Delete", SDLK_DELETE, 0, {DosKey::kExtended, 0x53}},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intro::dosKeyFor(c.key, c.modifiers), c.expected);
    }
    EXPECT_TRUE(intro::isFullscreenToggle(SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(intro::isFullscreenToggle(SDLK_F11, 0));
    // Enter without Alt has to remain the character 13 of the table above, so it must not toggle
    // the window.
    EXPECT_FALSE(intro::isFullscreenToggle(SDLK_RETURN, 0));
    // The two bytes C3 A9 are one UTF-8 letter outside ASCII; both are dropped and the characters
    // around it are kept in order.
    EXPECT_EQ(intro::textToDosChars("a Z~\xC3\xA9!"), (std::vector<uint8_t>{'a', ' ', 'Z', '~', '!'}));
}

// ---- Window layout --------------------------------------------------------------------------

TEST(WindowLayout, LetterboxKeepsFourToThree) {
    struct Case {
        const char* name;
        int width, height;
        intro::Rect expected;
    };
    // The largest 4:3 area is centred: at 1920 x 1080 the height allows 1080 * 4 / 3 = 1440
    // across, leaving (1920 - 1440) / 2 = 240 on each side. Fractions are cut off: 481 rows allow
    // 641.33, so 641, with a bar of 1.
    const Case cases[] = {
        {"exact 4:3", 1280, 960, {0, 0, 1280, 960}},
        {"wide: bars left and right", 1920, 1080, {240, 0, 1440, 1080}},
        {"tall: bars above and below", 800, 1000, {0, 200, 800, 600}},
        {"odd sizes centre", 643, 481, {1, 0, 641, 481}},
        {"nothing to draw into", 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intro::letterbox(c.width, c.height), c.expected);
    }
}

// Factors are for a 320 x 200 picture and round up to cover the area: 1280 / 320 is 4, and 960 /
// 200 = 4.8 becomes 5. They never go below 1, even for an area smaller than the picture.
TEST(WindowLayout, SharpStepCoversTheDestination) {
    EXPECT_EQ(intro::upscaleFactorsFor({0, 0, 1280, 960}, 8192), (intro::UpscaleFactors{4, 5}));
    EXPECT_EQ(intro::upscaleFactorsFor({0, 0, 1600, 1200}, 8192), (intro::UpscaleFactors{5, 6}));
    EXPECT_EQ(intro::upscaleFactorsFor({0, 0, 100, 75}, 8192), (intro::UpscaleFactors{1, 1}));
    // Here the second argument limits the enlarged picture's sides: 24 and 29 would be needed, but
    // only 12 * 320 = 3840 and 20 * 200 = 4000 fit in 4096.
    EXPECT_EQ(intro::upscaleFactorsFor({0, 0, 7680, 5760}, 4096), (intro::UpscaleFactors{12, 20}));
}

TEST(WindowLayout, TheServerRepeatsOnlyWhatItsFixedPointStepsHit) {
    struct Across {
        int area, written;
    };
    // A written width of 320 leaves the repeating to the server; a width equal to the area means
    // every column is written already enlarged.
    const Across across[] = {
        {1280, 320},   // 4 across
        {960, 320},    // 3 across: 1/3 is inexact in 16.16, but every step lands
        {1600, 320},   // 5 across
        {1000, 1000},  // no whole factor
        {5760, 5760},  // 18 across: the 16.16 step drifts off a column before the end
    };
    for (const Across& c : across) EXPECT_EQ(intro::widthBeforeServerRepeat(c.area), c.written) << c.area;
    // 65536 / 16 is exactly 4096, so this step has no error to add up at any length.
    EXPECT_TRUE(intro::nearestRepeatIsExact(320 * 16, 16));
    // 65536 / 18 is 3640.89; cut to 3640, the loss adds up to about 5120 over 5760 pixels, more
    // than a whole step. Over the 1800 pixels of the next check it is about 1600, less than half a
    // step.
    EXPECT_FALSE(intro::nearestRepeatIsExact(320 * 18, 18));
    EXPECT_TRUE(intro::nearestRepeatIsExact(100 * 18, 18));  // the drift needs a long side to show
    // Rows: the one-row rows of every height a window has (up to a 4K
    // screen's 2160) land on their rows; much taller, the step drifts.
    int drifting = 0;
    // Failures are counted instead of expected one by one, so a broken step gives one number and
    // not up to 2160 messages.
    for (int height = 1; height <= 2160; ++height) drifting += !intro::serverRepeatsSourceRows(height);
    EXPECT_EQ(drifting, 0);
    EXPECT_FALSE(intro::serverRepeatsSourceRows(2649));
    // The sample is the one Render takes: 200 rows to 960, the 4.8 step.
    EXPECT_EQ(intro::renderNearestSample(4, 960, 200, false), 0);
    // Rows change between 4 and 5 because 4 / 4.8 is 0.83 and 5 / 4.8 is 1.04.
    EXPECT_EQ(intro::renderNearestSample(5, 960, 200, true), 1);
}

}  // namespace
