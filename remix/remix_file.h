// A remix file (docs/remix-format.md): a title, the message the beat spells
// out and a song, as UTF-8 text. Read here, every field checked against its
// cap (remix/remix_caps.h) and the font, the song compiled by the score
// compiler; the first fault stops it, with where it is and one line saying
// what is wrong. No exceptions: the web page's maker runs the same code.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remix {

// The line that starts every remix file of this format.
constexpr std::string_view kFirstLine = "flame-intro remix 1";

struct RemixError {
    int line = 0;    // from 1; 0 for the remix as a whole (its size, a link)
    int column = 0;  // the character in the line, from 1; 0 for the whole line
    std::string message;
};

// "NAME:LINE:COLUMN: what is wrong", without the parts the error lacks.
std::string describeRemixError(const RemixError& error, const std::string& sourceName);

struct Remix {
    std::string title;            // in the font's codes (code page 437)
    std::string message;          // the joined text, in the font's codes
    std::vector<uint8_t> module;  // the song, compiled
};

// The remix, or the first fault in the file.
struct ParsedRemix {
    Remix remix;
    std::optional<RemixError> error;
};

ParsedRemix parseRemix(std::string_view file);

// A remix file from its parts: the title and the message's lines in the
// font's codes (a line's text without the space that joins it to the next),
// the score as it is.
std::string formatRemix(std::string_view title, const std::vector<std::string>& messageLines,
                        std::string_view score);

}  // namespace remix
