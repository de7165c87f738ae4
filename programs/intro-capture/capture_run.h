// One deterministic run of the intro in virtual time, with its outputs.
#pragma once

#include <stdint.h>

#include <span>

#include "programs/intro-capture/capture_options.h"

namespace intro_capture {

// Runs the show and writes every output the options ask for. Returns the
// exit status: 0, 2 when an output cannot be written (found before the run),
// 1 for a failure during it, 128 + the signal's number when interrupted.
// Every failure has been reported on stderr, prefixed "intro-capture: ".
// `content`: the show content block to play (a remix's); empty, the built-in.
int runCapture(const CaptureOptions& options, std::span<const uint8_t> content = {});

// The LINE column: the message line a beat frame showed, given the text's
// state after its drawBeatText moved on (currentLine, lastLine).
int shownMessageLine(int currentLineAfter, int lastLine);

}  // namespace intro_capture
