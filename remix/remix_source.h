// A remix as the host's programs take it on their command lines: a remix
// file, "-" for standard input, or a share link (an address with
// "#remix=..."). Read, inflated and parsed with every cap of
// remix/remix_caps.h; a fault is one line saying which rule or cap, the
// value and where (file:line:column).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "remix/remix_file.h"

namespace remix {

// A share link rather than a file's name: it starts with http:// or
// https://, or it is the fragment alone ("#remix=...").
bool isShareLink(std::string_view argument);

struct LoadedRemix {
    Remix remix;
    std::string error;  // empty when the remix is good
};

LoadedRemix loadRemix(const std::string& argument);

// The show content block of the remix an argument names, for a program to
// hand to the show (setShowContent); empty with the error's line.
struct LoadedShowContent {
    std::vector<uint8_t> block;
    std::string error;
};
LoadedShowContent loadShowContent(const std::string& argument);

// The caps of remix_caps.h in words, for the help texts: lines of at most
// `width` characters, each after `indent` spaces.
std::string remixCapsText(size_t width = 78, size_t indent = 0);

}  // namespace remix
