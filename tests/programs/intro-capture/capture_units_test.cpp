// intro-capture's decisions as pure functions: its command lines, and the
// message line a beat frame shows; the names --png calls its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/intro-capture/capture_options.h"
#include "programs/intro-capture/capture_run.h"
#include "programs/intro-capture/png_folder.h"

namespace {

// ---- intro-capture's options ---------------------------------------------------------

struct CaptureCase {
    // Goes into SCOPED_TRACE, so a failed expectation names its row.
    const char* name;
    // The arguments after the program name; the loop puts "intro-capture" in front, so an empty
    // list stands for a bare command.
    std::vector<const char*> args;
    // A piece of the message rather than the whole text, so wording around it can change. It also
    // decides which branch of the loop checks the row.
    const char* errorPart;  // nullptr: valid
    // Read only for rows that must parse; the 0 in a row with an errorPart is filler and is never
    // compared.
    uint64_t mainFrames;
};

// Each row is parsed from scratch, then checked either for a piece of its error or for its number
// of main frames.
TEST(CaptureOptions, CommandLines) {
    // The count is the length asked for, cut short by the escape: 2 seconds at 35 fps give 70, and
    // an escape at frame 10 leaves the 9 before it. The smaller wins, so 400 frames with an escape
    // at 300 give 299, while 4 frames with the same escape stay 4.
    const CaptureCase cases[] = {
        {"default is a minute", {}, nullptr, 4200},
        {"frames", {"--frames", "3"}, nullptr, 3},
        {"frames with =", {"--frames=0"}, nullptr, 0},
        {"seconds at 35 fps", {"--seconds", "2", "--fps", "35"}, nullptr, 70},
        {"escape-at 1 means no main frame", {"--escape-at", "1"}, nullptr, 0},
        {"escape-at 10", {"--escape-at", "10"}, nullptr, 9},
        {"escape-at 0", {"--escape-at", "0"}, "--escape-at", 0},
        {"two lengths", {"--frames", "3", "--seconds", "1"}, "give one", 0},
        {"escape before the last frame", {"--frames", "400", "--escape-at", "300"}, nullptr, 299},
        {"escape after the last frame", {"--frames", "4", "--escape-at", "300"}, nullptr, 4},
        {"escape within the seconds", {"--seconds", "1", "--escape-at", "8"}, nullptr, 7},
        {"negative frames", {"--frames", "-3"}, "--frames", 0},
        {"zero fps", {"--fps", "0"}, "--fps", 0},
        {"fps not a number", {"--fps", "nan"}, "--fps", 0},
        {"fps infinite", {"--fps", "inf"}, "--fps", 0},
        {"seconds not a number", {"--seconds", "nan"}, "--seconds", 0},
        {"seconds infinite", {"--seconds", "inf"}, "--seconds", 0},
        {"frames in exponent form", {"--frames", "1e3"}, "--frames", 0},
        {"rate not a number", {"--wav", "a.wav", "--rate", "nan"}, "--rate", 0},
        {"rate too low", {"--wav", "a.wav", "--rate", "100"}, "--rate", 0},
        {"rate without wav", {"--rate", "44100"}, "--wav", 0},
        {"scale without png", {"--scale"}, "--png", 0},
        {"missing value", {"--frames"}, "needs a value", 0},
        {"unknown option", {"--colour"}, "unknown option '--colour'", 0},
        {"stray argument", {"out.mp4"}, "unexpected argument 'out.mp4'", 0},
        {"empty file name", {"--raw", ""}, "--raw needs a file name", 0},
        {"the last of a repeated option wins", {"--frames", "3", "--frames", "5"}, nullptr, 5},
        {"a flag given a value", {"--png", "d", "--scale=1"}, "--scale takes no value", 0},
        {"after -- only arguments", {"--", "--frames"}, "unexpected argument '--frames'", 0},
        {"no short options", {"-h"}, "unknown option '-h'", 0},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv{const_cast<char*>("intro-capture")};
        // The parser takes char* as main() gets it, but these point at string literals: it may
        // reorder the pointers, yet writing to the characters would be undefined behaviour.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // Ends the array with a null pointer as main()'s argv does; the count passed below is
        // size() - 1 so that it leaves this entry out.
        argv.push_back(nullptr);
        // Declared inside the loop so that no row inherits a value set by the one before.
        intro_capture::CaptureOptions options;
        std::string error;
        const bool ok = intro_capture::parseCaptureOptions(int(argv.size() - 1), argv.data(), options, error);
        if (c.errorPart) {
            EXPECT_FALSE(ok);
            // The message is streamed out on failure, showing what the parser said instead of the
            // expected piece.
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(options.mainFrames(), c.mainFrames);
        }
    }
}

// One command line sets every output at once, with a different value for each path, so an option
// stored in its neighbour's field would show up here.
TEST(CaptureOptions, OutputsAndMachine) {
    const char* args[] = {
        "intro-capture", "--no-synth", "--png",       "d", "--scale",   "--raw", "r",       "--wav", "w",
        "--rate",        "49716",      "--frame-log", "f", "--opl-log", "o",     "--video", "v.mp4", nullptr};
    intro_capture::CaptureOptions o;
    std::string error;
    // 17 counts the program name and the 16 strings after it, not the closing nullptr; adding an
    // option here means raising it. ASSERT stops the test, since the fields mean nothing after a
    // failed parse.
    ASSERT_TRUE(intro_capture::parseCaptureOptions(17, const_cast<char**>(args), o, error)) << error;
    EXPECT_TRUE(o.noSynth);
    EXPECT_TRUE(o.scalePng);
    EXPECT_EQ(o.pngDir, "d");
    EXPECT_EQ(o.rawPath, "r");
    EXPECT_EQ(o.wavPath, "w");
    EXPECT_EQ(o.wavRateHz, 49716u);
    EXPECT_EQ(o.frameLogPath, "f");
    EXPECT_EQ(o.oplLogPath, "o");
    EXPECT_EQ(o.videoPath, "v.mp4");
}

// The line shown is one behind the first argument: 57 shows 56. At 0 the counter has just wrapped,
// so the second argument, the last line, is shown; when that is -1 the result is held at 0.
TEST(CaptureOptions, LineShownByABeatFrame) {
    EXPECT_EQ(intro_capture::shownMessageLine(1, 101), 0);
    EXPECT_EQ(intro_capture::shownMessageLine(57, 101), 56);
    EXPECT_EQ(intro_capture::shownMessageLine(0, 101), 101);  // the last line, then back to 0
    EXPECT_EQ(intro_capture::shownMessageLine(0, -1), 0);     // a text with no space
}

// ---- --png DIR ----------------------------------------------------------------------

TEST(PngFolderNames, OnlyTheNamesOfOurFrames) {
    // A frame number is padded to six digits and simply grows beyond that, so 1000000 is accepted
    // with seven while 0000001 is not. Numbering starts at 1, case matters, and nothing may follow
    // the extension; a name that fails gives nullopt.
    struct Case {
        const char* name;
        std::optional<uint64_t> frame;
    } cases[] = {
        {"frame-000001.png", 1},
        {"frame-999999.png", 999999},
        {"frame-1000000.png", 1000000},
        {"frame-000000.png", std::nullopt},
        {"frame-1.png", std::nullopt},
        {"frame-0000001.png", std::nullopt},
        {"frame-000001.png.bak", std::nullopt},
        {"frame-00000a.png", std::nullopt},
        {"Frame-000001.png", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intro_capture::PngFolder::frameNumberOf(c.name), c.frame) << c.name;
        if (c.frame) {
            // The way back must give the very same name, so reading and writing cannot drift apart
            // in padding.
            EXPECT_EQ(intro_capture::PngFolder::frameName(*c.frame), c.name);
        }
    }
}

}  // namespace
