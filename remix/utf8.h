// UTF-8 read strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF) and written, for the remix file's texts.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace remix {

struct Utf8Character {
    char32_t value;  // the character; meaningless when not valid
    size_t bytes;    // how many bytes it took; 1 for a byte that starts no valid character
    bool valid;
};

// The character that starts at byte `at` of `text` (at < text.size()).
Utf8Character decodeUtf8(std::string_view text, size_t at);

void appendUtf8(char32_t character, std::string& out);

// Characters in the first `bytes` bytes of `text`: a byte that starts no
// valid character counts as one.
size_t utf8Characters(std::string_view text, size_t bytes);

}  // namespace remix
