// A score as the parser reads it (docs/score-format.md), before it is laid
// out as a module, and the fault that stops it. No exceptions: the same code
// compiles for the web page's maker, which has none.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/amd_format.h"

namespace tracker {

// The first fault in a score: where it is and what is wrong there.
struct ScoreFault {
    int line = 0;    // 1 for the first line; 0 for the score as a whole
    int column = 0;  // the byte in the line where the faulty word starts, from 1; 0 for the whole line
    std::string message;
};

struct ScoreTrack {
    int line = 0;
    std::array<std::optional<DecodedEvent>, kPatternRows> rows;  // empty rows hold nothing
};

struct ScoreInstrument {
    std::string name;
    std::array<uint8_t, kInstrumentRegisterBytes> registers{};
};

struct ScorePattern {
    int line = 0;
    std::array<std::string, kChannels> tracks;  // "-" is the silent track
    std::array<int, kChannels> trackColumns{};  // where each track's name stands in the line
};

struct ScoreOrderEntry {
    std::string pattern;
    int line = 0;
    int column = 0;
};

struct Score {
    std::string songName;
    std::string author;
    std::vector<ScoreInstrument> instruments;  // instrument 1 first
    std::map<std::string, ScoreTrack> tracks;
    std::vector<std::pair<std::string, ScorePattern>> patterns;  // pattern 0 first
    std::vector<ScoreOrderEntry> order;
};

}  // namespace tracker
