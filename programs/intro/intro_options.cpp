/*
 * Holds the help text and turns the command line into an IntroOptions. Switches and the remix
 * source are bound directly to their fields, while the frame rate is taken as text and converted
 * once parsing has succeeded.
 */
#include "programs/intro/intro_options.h"

#include "frontend/command_line.h"

namespace intro {

// The default rate and the upper limit are written out here as text, so they must be changed
// together with kVgaRefreshRate and kMaxFramesPerSecond.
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
    "  --remix FILE   play a remix's message and song (docs/remix-format.md): a\n"
    "                 remix file, - for standard input, or a share link\n"
    "                 (https://...#remix=...); a bad one is refused with one line\n"
    "                 (what, the value, FILE:LINE:COLUMN), exit status 2, no window\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Without a display, intro-capture writes the show to video or PNG files.\n";

bool parseIntroOptions(int argc, char* const* argv, IntroOptions& o, std::string& error) {
    // Starts from the defaults, so nothing from an earlier use of the same object survives.
    o = IntroOptions{};
    std::string fps;
    frontend::OptionParser parser;
    parser.flag("--fullscreen", o.fullscreen);
    parser.value("--fps", fps);
    parser.flag("--unpaced", o.unpaced);
    parser.flag("--no-synth", o.noSynth);
    parser.flag("--mute", o.mute);
    parser.value("--remix", o.remixSource);
    parser.flag("--help", o.help);
    parser.flag("--version", o.version);
    if (!parser.parse(argc, argv, error)) return false;
    // Without --fps the field keeps its VGA default; the empty string is never parsed as a rate.
    if (parser.given("--fps")) {
        const auto f = frontend::parsePositiveFraction(fps, frontend::kMaxFramesPerSecond);
        if (!f) {
            error = "--fps wants a positive rate up to 10000 such as 70 or 59.94, not '" + fps + "'";
            return false;
        }
        o.framesPerSecond = *f;
    }
    // Empty is also the field's default, so an empty value passed on would look like no --remix at
    // all; given() tells the two apart.
    if (parser.given("--remix") && o.remixSource.empty()) {
        error = "--remix needs a file name or a link";
        return false;
    }
    return true;
}

}  // namespace intro
