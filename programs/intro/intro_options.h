// intro's command line.
#pragma once

#include <string>

#include "frontend/frame_rate.h"

namespace intro {

struct IntroOptions {
    bool fullscreen = false;
    frontend::Fraction framesPerSecond = frontend::kVgaRefreshRate;
    bool unpaced = false;
    bool noSynth = false;
    bool mute = false;
    std::string remixSource;  // a remix to play (a file, - or a link)
    bool help = false;
    bool version = false;
};

// On a bad command line returns false with `error` naming the problem.
bool parseIntroOptions(int argc, char* const* argv, IntroOptions& options, std::string& error);

extern const char* const kIntroHelp;

}  // namespace intro
