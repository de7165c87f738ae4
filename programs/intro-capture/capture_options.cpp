/*
 * Turns intro-capture's command line into a CaptureOptions and works out how many frames the main
 * phase lasts. Parsing goes in three steps, each run if the one before it succeeded: the parser
 * stores the texts and flags, checkValues converts and range-checks each value, and
 * checkCombination looks at options that depend on one another. The first problem stops the work
 * and is left in the caller's error string. Numbers wait as text until the whole line is read, so
 * a refusal can quote what was typed.
 */
#include "programs/intro-capture/capture_options.h"

#include <algorithm>
#include <utility>

#include "frontend/command_line.h"

namespace intro_capture {

// The limits and defaults here are written by hand: 60 seconds, 70 frames per second, 48000 Hz and
// the ranges have to match the constants below and the defaults in the header.
const char* const kCaptureHelp =
    "Usage: intro-capture [OPTION]...\n"
    "Runs the intro on the PC model in virtual time and writes what it shows and\n"
    "plays: the same options give the same bytes.\n"
    "\n"
    "Length of the main phase (default --seconds 60); the fly-away follows it to\n"
    "its end:\n"
    "  --frames N          N frames (0 to 1000000000), then Escape\n"
    "  --seconds S         S seconds of frames, rounded to whole frames\n"
    "  --escape-at K       press Escape before frame K is polled (frames count from\n"
    "                      1); with --frames or --seconds, whichever comes first\n"
    "\n"
    "Machine:\n"
    "  --fps F             frames per second of machine time, above 0 and at most\n"
    "                      10000 (default 70; a decimal or a fraction such as\n"
    "                      30000/1001)\n"
    "  --no-synth          a PC without the FM synthesizer: no music, no words\n"
    "\n"
    "Show:\n"
    "  --remix FILE        play a remix's message and song (docs/remix-format.md):\n"
    "                      a remix file, - for standard input, or a share link\n"
    "                      (https://...#remix=...); a bad one is refused with one\n"
    "                      line (what, the value, FILE:LINE:COLUMN), exit status 2,\n"
    "                      nothing written. Its caps are at the end.\n"
    "\n"
    "Outputs, at least one, in any combination. A file is replaced only once every\n"
    "output of the run is complete: if one fails, none is replaced. It keeps the\n"
    "old file's mode and, where the user may, its owner; a file the user may not\n"
    "write to is refused unless --force is given. FILE may be - for standard\n"
    "output: that, a FIFO or a device is written as the run goes, for good.\n"
    "  --video FILE        MP4 video, 1600x1200 (each pixel 5x6), H.264 and AAC\n"
    "                      sound; needs the ffmpeg program\n"
    "  --png DIR           one palettized PNG per frame: DIR/frame-000001.png, ...\n"
    "                      (320x200 with a 5:6 pixel aspect); frames of an earlier\n"
    "                      run are replaced, other files left alone\n"
    "  --scale             PNGs upscaled to 1600x1200 instead\n"
    "  --raw FILE          every frame's 64000 bytes of VGA memory, concatenated\n"
    "  --wav FILE          the sound, 16-bit mono WAV (RF64 past 4 GiB); like the\n"
    "                      video's, it ends as the music does, the voices let go\n"
    "                      and silent before the chip's reset\n"
    "  --rate R            the WAV's rate in Hz, 8000 to 192000 (default 48000;\n"
    "                      49716 gives the chip's own samples, unresampled)\n"
    "  --frame-log FILE    one line per frame: FRAME PHASE ROW BEAT LINE\n"
    "  --opl-log FILE      one line per OPL2 register write: SAMPLE REG VALUE\n"
    "  --force             also replace files the user may not write to (cp -f)\n"
    "\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "A run that is killed outright (SIGKILL, a crash) leaves its hidden temporaries\n"
    "(.intro-tmp-*); the next run that writes to that folder removes them.\n";

namespace {

constexpr uint64_t kMaxFrames = 1000000000;  // about 164 days at 70 fps
constexpr uint32_t kMinRateHz = 8000;
constexpr uint32_t kMaxRateHz = 192000;

// The options' texts as given; checked once the whole line is read.
struct OptionTexts {
    std::string frames, seconds, escapeAt, fps, rate;
};

// Returns false so that a check can set the message and leave in one statement.
bool refuse(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Looks at the options that were given; the others keep the defaults of CaptureOptions.
bool checkValues(const frontend::OptionParser& parser, const OptionTexts& t, CaptureOptions& o, std::string& error) {
    // The assignment stores the result and the negation asks whether there is one, so --frames 0
    // is accepted.
    if (parser.given("--frames") && !(o.frames = frontend::parseCount(t.frames, kMaxFrames))) {
        return refuse(error, "--frames wants a whole number of frames (0 to 1000000000), not '" + t.frames + "'");
    }
    // No upper limit yet: the cap is in frames, which depends on --fps, so checkCombination
    // applies it.
    if (parser.given("--seconds") && !(o.seconds = frontend::parseNonNegativeFraction(t.seconds))) {
        return refuse(error, "--seconds wants a number of seconds such as 12 or 2.5, not '" + t.seconds + "'");
    }
    // Frames count from 1, so 0 is refused. mainFrames relies on this: it subtracts 1 from the
    // unsigned value, and 0 would wrap around to a huge length.
    if (parser.given("--escape-at") &&
        (!(o.escapeAt = frontend::parseCount(t.escapeAt, kMaxFrames)) || *o.escapeAt == 0)) {
        return refuse(error, "--escape-at wants a frame number from 1 (the first frame), not '" + t.escapeAt + "'");
    }
    if (parser.given("--fps")) {
        const auto f = frontend::parsePositiveFraction(t.fps, frontend::kMaxFramesPerSecond);
        if (!f) {
            return refuse(error, "--fps wants a positive rate up to 10000 such as 70, 59.94 or 30000/1001, not '" +
                                     t.fps + "'");
        }
        o.framesPerSecond = *f;
    }
    if (parser.given("--rate")) {
        const auto r = frontend::parseCount(t.rate, kMaxRateHz);
        // parseCount applies the upper limit and this test the lower one: 7999 is refused, 8000
        // passes.
        if (!r || *r < kMinRateHz) {
            return refuse(error, "--rate wants a sample rate in Hz from 8000 to 192000, not '" + t.rate + "'");
        }
        o.wavRateHz = uint32_t(*r);
    }
    // An empty path elsewhere means that the output was not asked for, so --wav "" would be
    // dropped without a word. given() tells the two cases apart.
    for (const auto& [name, path] : {std::pair{"--video", &o.videoPath},
                                     {"--png", &o.pngDir},
                                     {"--raw", &o.rawPath},
                                     {"--wav", &o.wavPath},
                                     {"--frame-log", &o.frameLogPath},
                                     {"--opl-log", &o.oplLogPath}}) {
        if (parser.given(name) && path->empty()) return refuse(error, std::string(name) + " needs a file name");
    }
    if (parser.given("--remix") && o.remixSource.empty()) {
        return refuse(error, "--remix needs a file name or a link");
    }
    return true;
}

// Success is read from error being empty, so the string must come in empty. The tests form one
// chain, which reports the first conflict it meets.
bool checkCombination(const CaptureOptions& o, std::string& error) {
    if (o.frames && o.seconds) {
        error = "--frames and --seconds both set the main phase's length: give one";
    } else if (o.seconds && frontend::framesInSeconds(*o.seconds, o.framesPerSecond) > kMaxFrames) {
        error = "--seconds is too long: at most 1000000000 frames";
    } else if (o.scalePng && o.pngDir.empty()) {
        error = "--scale applies to --png DIR; add --png or leave --scale out";
    } else if (o.wavRateHz != kDefaultWavRateHz && o.wavPath.empty()) {
        error = "--rate sets the rate of --wav FILE; add --wav or leave --rate out";
    }
    return error.empty();
}

}  // namespace

// Parsing does not demand an output, so --help alone is a good command line; the caller has to ask
// here.
bool CaptureOptions::hasOutput() const {
    return !videoPath.empty() || !pngDir.empty() || !rawPath.empty() || !wavPath.empty() || !frameLogPath.empty() ||
           !oplLogPath.empty();
}

// Needs options that passed the checks, with escapeAt at least 1 when set.
uint64_t CaptureOptions::mainFrames() const {
    uint64_t length;
    if (frames) {
        length = *frames;
    } else if (seconds || !escapeAt) {
        // With no length and no Escape given, the default applies: 60 seconds at 70 frames per
        // second are 4200 frames.
        length = frontend::framesInSeconds(seconds.value_or(frontend::Fraction{kDefaultMainSeconds, 1}),
                                           framesPerSecond);
    } else {
        // Escape alone sets the length, without the 60-second default: --escape-at 1 gives 0
        // frames, and the run then presses Escape before the show starts.
        return *escapeAt - 1;
    }
    // An earlier Escape ends the main phase first.
    return escapeAt ? std::min(length, *escapeAt - 1) : length;
}

bool parseCaptureOptions(int argc, char* const* argv, CaptureOptions& options, std::string& error) {
    // Clears whatever the caller's struct held. This has to come before the parser is given its
    // fields to fill.
    options = CaptureOptions{};
    OptionTexts texts;
    frontend::OptionParser parser;
    parser.value("--frames", texts.frames);
    parser.value("--seconds", texts.seconds);
    parser.value("--escape-at", texts.escapeAt);
    parser.value("--fps", texts.fps);
    parser.flag("--no-synth", options.noSynth);
    parser.value("--remix", options.remixSource);
    parser.value("--video", options.videoPath);
    parser.value("--png", options.pngDir);
    parser.flag("--scale", options.scalePng);
    parser.value("--raw", options.rawPath);
    parser.value("--wav", options.wavPath);
    parser.value("--rate", texts.rate);
    parser.value("--frame-log", options.frameLogPath);
    parser.value("--opl-log", options.oplLogPath);
    parser.flag("--force", options.force);
    parser.flag("--help", options.help);
    parser.flag("--version", options.version);
    // The order matters: checkCombination computes with the seconds and frame rate that
    // checkValues stores.
    return parser.parse(argc, argv, error, " (every output is named by an option)") &&
           checkValues(parser, texts, options, error) && checkCombination(options, error);
}

}  // namespace intro_capture
