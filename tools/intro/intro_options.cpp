/*
 * Parses the windowed player's command line into IntroOptions, or stops at the first mistake with
 * a message in `error`. A single getopt_long() loop stores each option as it is met, and leftover
 * words are refused at the end. No option depends on another, so there is no check of
 * combinations. --help and --version are only recorded here; acting on them is left to the caller.
 */
#include "tools/intro/intro_options.h"

#include <getopt.h>

namespace intro {

const char* const kIntroHelp =
    "Usage: intro [OPTION]...\n"
    "The flame intro in a window, with its FM music. Escape ends the show (the\n"
    "camera flies through the cube first); Alt+Enter or F11 toggles fullscreen.\n"
    "\n"
    "  --fullscreen   start in fullscreen\n"
    "  --fps N        frames per second, above 0 and at most 10000 (default 70.086:\n"
    "                 one per VGA refresh)\n"
    "  --unpaced      run the frames as fast as the machine allows\n"
    "  --no-synth     a PC without the FM synthesizer: no music, no words\n"
    "  --mute         keep the synthesizer but open no audio device\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Without a display, intro-capture writes the show to video or PNG files.\n";

namespace {

// Starting at 256 keeps the ids clear of the characters '?' and ':' that getopt_long() returns for
// errors.
enum OptionId : int { kFullscreen = 256, kFps, kUnpaced, kNoSynth, kMute, kHelp, kVersion };

const option kLongOptions[] = {
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"fps", required_argument, nullptr, kFps},
    {"unpaced", no_argument, nullptr, kUnpaced},
    {"no-synth", no_argument, nullptr, kNoSynth},
    {"mute", no_argument, nullptr, kMute},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

bool parseIntroOptions(int argc, char* const* argv, IntroOptions& o, std::string& error) {
    // Starting from the defaults keeps settings of an earlier call from leaking into this one. On
    // failure `o` may hold the options read before the mistake.
    o = IntroOptions{};
    error.clear();
    optind = 0;  // GNU: start afresh
    opterr = 0;
    for (;;) {
        const int previous = optind;
        const int id = getopt_long(argc, argv, ":", kLongOptions, nullptr);
        if (id == -1) break;
        switch (id) {
        case kFullscreen:
            o.fullscreen = true;
            break;
        case kFps: {
            // optarg cannot be null here: the table marks --fps as needing a value, and a missing
            // one returns ':' instead.
            const std::string text = optarg;
            // The parser already refuses zero and malformed text, so only the upper limit is
            // tested; 10000 itself is accepted.
            if (auto f = frontend::parsePositiveFraction(text); f && f->toDouble() <= 10000) {
                o.framesPerSecond = *f;
            } else {
                error = "--fps wants a positive rate up to 10000 such as 70 or 59.94, not '" + text + "'";
                return false;
            }
            break;
        }
        case kUnpaced:
            o.unpaced = true;
            break;
        case kNoSynth:
            o.noSynth = true;
            break;
        case kMute:
            o.mute = true;
            break;
        case kHelp:
            o.help = true;
            break;
        case kVersion:
            o.version = true;
            break;
        // Takes both of getopt_long()'s error returns. An option added to the table without a case
        // above would also end here and be reported as unknown.
        default: {
            const int at = optind > previous ? optind - 1 : previous;
            const std::string arg = at < argc ? argv[at] : "";
            error = id == ':' ? arg + " needs a value" : "unknown option '" + arg + "'";
            return false;
        }
        }
    }
    // Nothing is taken by position, so any word left after the options is an error, including
    // those after a "--".
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    return true;
}

}  // namespace intro
