// A score as the parser reads it (docs/score-format.md), before it is laid
// out as a module.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "music/amd_format.h"

namespace tracker {

// "NAME:LINE: what is wrong" for the first fault in the score.
class ScoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void failAtLine(const std::string& source, int line, const std::string& message) {
    throw ScoreError(source + ":" + std::to_string(line) + ": " + message);
}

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
};

struct Score {
    std::string songName;
    std::string author;
    std::vector<ScoreInstrument> instruments;  // instrument 1 first
    std::map<std::string, ScoreTrack> tracks;
    std::vector<std::pair<std::string, ScorePattern>> patterns;  // pattern 0 first
    std::vector<std::pair<std::string, int>> order;              // pattern name, line
};

}  // namespace tracker
