// What the remix tests share: a small remix file and its parts.
#pragma once

#include <string>

namespace remixtest {

// A score that compiles: one pattern, one note.
inline const std::string kTinyScore =
    "song \"tiny\"\n"
    "instrument raw\n"
    "  bytes C1 08 F4 F4 03 C1 08 F4 F5 01 01\n"
    "track a\n"
    "  00 C-4 raw\n"
    "pattern p a - - - - - - - -\n"
    "order p\n";

// A remix file of a title, message lines (each after its |) and a score.
inline std::string remixText(const std::string& title, const std::string& messageLines,
                             const std::string& score = kTinyScore) {
    return "flame-intro remix 1\ntitle " + title + "\nmessage\n" + messageLines + "song\n" + score;
}

}  // namespace remixtest
