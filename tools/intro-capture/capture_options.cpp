/*
 * Turns the command line into CaptureOptions, or into one message saying what is wrong with it.
 * parseCaptureOptions() resets the result, lets applyOption() check and store each option by
 * itself, and calls checkCombination() only after the last one, so the order of options does not
 * matter. mainFrames() later derives the length of the main phase from what was stored. The
 * parsing runs on getopt's global variables, so two threads must not parse at once.
 */
#include "tools/intro-capture/capture_options.h"

#include <getopt.h>

#include <algorithm>
#include <vector>

namespace capture {

// The limits and defaults are written out by hand here and again in the error messages, so a
// change to a constant below has to be repeated in both.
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
    "Outputs, at least one, in any combination (FILE may be - for standard output;\n"
    "a file is replaced only once the run is complete):\n"
    "  --video FILE        MP4 video, 1600x1200 (each pixel 5x6), H.264 and AAC\n"
    "                      sound; needs the ffmpeg program\n"
    "  --png DIR           one palettized PNG per frame: DIR/frame-000001.png, ...\n"
    "                      (320x200 with a 5:6 pixel aspect); frames of an earlier\n"
    "                      run are replaced, other files left alone\n"
    "  --scale             PNGs upscaled to 1600x1200 instead\n"
    "  --raw FILE          every frame's 64000 bytes of VGA memory, concatenated\n"
    "  --wav FILE          the sound, 16-bit mono WAV (RF64 past 4 GiB); like the\n"
    "                      video's, it fades out over its last 20 ms instead of\n"
    "                      ending on a click\n"
    "  --rate R            the WAV's rate in Hz, 8000 to 192000 (default 48000;\n"
    "                      49716 gives the chip's own samples, unresampled)\n"
    "  --frame-log FILE    one line per frame: FRAME PHASE ROW BEAT LINE\n"
    "  --opl-log FILE      one line per OPL2 register write: SAMPLE REG VALUE\n"
    "\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n";

namespace {

// The ids start above every character value, so none can be mistaken for the '?' or ':' that
// getopt_long() returns on errors.
enum OptionId : int {
    kFrames = 256,
    kSeconds,
    kEscapeAt,
    kFps,
    kNoSynth,
    kVideo,
    kPng,
    kScale,
    kRaw,
    kWav,
    kRate,
    kFrameLog,
    kOplLog,
    kHelp,
    kVersion,
};

constexpr uint64_t kMaxFrames = 1000000000;  // about 164 days at 70 fps
constexpr uint32_t kMinRateHz = 8000;
constexpr uint32_t kMaxRateHz = 192000;

// With a null flag field getopt_long() returns the id in the last column; the row of zeros ends
// the table. GNU getopt also accepts unambiguous abbreviations, so a new name can make a shortened
// form that used to work ambiguous.
const option kLongOptions[] = {
    {"frames", required_argument, nullptr, kFrames},
    {"seconds", required_argument, nullptr, kSeconds},
    {"escape-at", required_argument, nullptr, kEscapeAt},
    {"fps", required_argument, nullptr, kFps},
    {"no-synth", no_argument, nullptr, kNoSynth},
    {"video", required_argument, nullptr, kVideo},
    {"png", required_argument, nullptr, kPng},
    {"scale", no_argument, nullptr, kScale},
    {"raw", required_argument, nullptr, kRaw},
    {"wav", required_argument, nullptr, kWav},
    {"rate", required_argument, nullptr, kRate},
    {"frame-log", required_argument, nullptr, kFrameLog},
    {"opl-log", required_argument, nullptr, kOplLog},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// An empty name is refused because an empty path means "not asked for" in hasOutput() and
// checkCombination().
bool setPath(std::string& path, const char* value, const char* name, std::string& error) {
    if (!*value) {
        error = std::string("--") + name + " needs a file name";
        return false;
    }
    path = value;
    return true;
}

// Success is judged by `error` still being empty, so the caller must pass it in empty. `value` is
// null for options that take none. A repeated option replaces its earlier value.
bool applyOption(int id, const char* value, CaptureOptions& o, std::string& error) {
    const std::string text = value ? value : "";
    switch (id) {
    case kFrames:
        // Stores and tests in one step. The test asks whether a number was parsed, not whether it
        // is nonzero, so --frames 0 is accepted.
        if (!(o.frames = frontend::parseCount(text, kMaxFrames))) {
            error = "--frames wants a whole number of frames (0 to 1000000000), not '" + text + "'";
        }
        break;
    case kSeconds:
        if (!(o.seconds = frontend::parseNonNegativeFraction(text))) {
            error = "--seconds wants a number of seconds such as 12 or 2.5, not '" + text + "'";
        }
        break;
    case kEscapeAt:
        // Zero parses as a count but is refused here, since mainFrames() subtracts 1 from this
        // unsigned number and would wrap around.
        if (!(o.escapeAt = frontend::parseCount(text, kMaxFrames)) || *o.escapeAt == 0) {
            error = "--escape-at wants a frame number from 1 (the first frame), not '" + text + "'";
        }
        break;
    case kFps:
        // The double serves only for the limit; the exact fraction is what gets stored, so
        // 30000/1001 is not rounded.
        if (auto f = frontend::parsePositiveFraction(text); f && f->toDouble() <= 10000) {
            o.framesPerSecond = *f;
        } else {
            error = "--fps wants a positive rate up to 10000 such as 70, 59.94 or 30000/1001, not '" + text + "'";
        }
        break;
    case kNoSynth:
        o.noSynth = true;
        break;
    case kVideo:
        return setPath(o.videoPath, value, "video", error);
    case kPng:
        return setPath(o.pngDir, value, "png", error);
    case kScale:
        o.scalePng = true;
        break;
    case kRaw:
        return setPath(o.rawPath, value, "raw", error);
    case kWav:
        return setPath(o.wavPath, value, "wav", error);
    case kRate:
        // parseCount() enforces the upper limit and the second test the lower one.
        if (auto r = frontend::parseCount(text, kMaxRateHz); r && *r >= kMinRateHz) {
            o.wavRateHz = uint32_t(*r);
        } else {
            error = "--rate wants a sample rate in Hz from 8000 to 192000, not '" + text + "'";
        }
        break;
    case kFrameLog:
        return setPath(o.frameLogPath, value, "frame-log", error);
    case kOplLog:
        return setPath(o.oplLogPath, value, "opl-log", error);
    case kHelp:
        o.help = true;
        break;
    case kVersion:
        o.version = true;
        break;
    default:
        error = "internal error: unhandled option";
        break;
    }
    return error.empty();
}

bool checkCombination(const CaptureOptions& o, std::string& error) {
    if (o.frames && o.seconds) {
        // The frame count needs the final frame rate, which may come after --seconds on the
        // command line. For example, 200000 seconds is 14000000 frames at 70 fps and passes, but
        // 2000000000 at 10000 fps and is refused.
        error = "--frames and --seconds both set the main phase's length: give one";
    } else if (o.seconds && frontend::framesInSeconds(*o.seconds, o.framesPerSecond) > kMaxFrames) {
        error = "--seconds is too long: at most 1000000000 frames";
    } else if (o.scalePng && o.pngDir.empty()) {
        error = "--scale applies to --png DIR; add --png or leave --scale out";
    } else if (o.wavRateHz != kDefaultWavRateHz && o.wavPath.empty()) {
        // A rate equal to the default counts as not given, as no separate record is kept of
        // whether --rate appeared.
        error = "--rate sets the rate of --wav FILE; add --wav or leave --rate out";
    }
    return error.empty();
}

}  // namespace

// Not part of parsing, so that --help and --version are accepted without an output; main() asks
// afterwards.
bool CaptureOptions::hasOutput() const {
    return !videoPath.empty() || !pngDir.empty() || !rawPath.empty() || !wavPath.empty() || !frameLogPath.empty() ||
           !oplLogPath.empty();
}

// Frames shown before Escape takes effect. Escape before frame K leaves K - 1 of them: --frames
// 100 with --escape-at 40 gives 39, --frames 10 with --escape-at 40 gives 10, and --escape-at 1
// gives 0.
uint64_t CaptureOptions::mainFrames() const {
    uint64_t length;
    if (frames) {
        length = *frames;
    } else if (seconds || !escapeAt) {
        length = frontend::framesInSeconds(seconds.value_or(frontend::Fraction{kDefaultMainSeconds, 1}),
                                           framesPerSecond);
    } else {
        return *escapeAt - 1;
    }
    // An earlier Escape ends the main phase first.
    return escapeAt ? std::min(length, *escapeAt - 1) : length;
}

bool parseCaptureOptions(int argc, char* const* argv, CaptureOptions& options, std::string& error) {
    options = CaptureOptions{};
    error.clear();
    optind = 0;  // GNU: start afresh (the parser may run more than once)
    // Keeps getopt from printing its own messages; the caller reports `error` instead.
    opterr = 0;
    for (;;) {
        const int previous = optind;
        // The leading colon makes a missing value return ':' instead of '?', which is how the two
        // messages below are told apart. There are no short options.
        const int id = getopt_long(argc, argv, ":", kLongOptions, nullptr);
        if (id == -1) break;
        if (id == '?' || id == ':') {
            const int at = optind > previous ? optind - 1 : previous;
            const std::string arg = at < argc ? argv[at] : "";
            error = id == ':' ? arg + " needs a value" : "unknown option '" + arg + "'";
            return false;
        }
        if (!applyOption(id, optarg, options, error)) return false;
    }
    // GNU getopt by default moves words that are not options behind the options, so after the loop
    // optind stands at the first of them, wherever it was typed.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "' (every output is named by an option)";
        return false;
    }
    return checkCombination(options, error);
}

}  // namespace capture
