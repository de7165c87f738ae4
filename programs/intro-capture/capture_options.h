// intro-capture's command line.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "frontend/frame_rate.h"

namespace intro_capture {

constexpr uint32_t kDefaultWavRateHz = 48000;
constexpr uint64_t kDefaultMainSeconds = 60;

struct CaptureOptions {
    // The main phase's length: at most one of the three.
    std::optional<uint64_t> frames;
    std::optional<frontend::Fraction> seconds;
    std::optional<uint64_t> escapeAt;
    frontend::Fraction framesPerSecond{70, 1};
    bool noSynth = false;
    // A remix to play instead of the built-in show (a file, - or a link).
    std::string remixSource;

    std::string videoPath;
    std::string pngDir;
    bool scalePng = false;
    std::string rawPath;
    std::string wavPath;
    uint32_t wavRateHz = kDefaultWavRateHz;
    std::string frameLogPath;
    std::string oplLogPath;
    bool force = false;  // write-protected files too

    bool help = false;
    bool version = false;

    bool hasOutput() const;
    // Frames of the main phase; Escape is pressed after the last of them.
    uint64_t mainFrames() const;
};

// Parses argv. On a bad command line returns false with `error` naming the
// problem (without the program's name).
bool parseCaptureOptions(int argc, char* const* argv, CaptureOptions& options, std::string& error);

extern const char* const kCaptureHelp;

}  // namespace intro_capture
