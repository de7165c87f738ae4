// A remix as the host's programs take it on their command lines: a remix
// file, "-" for standard input, or a share link (an address with
// "#remix=..."). Read, inflated and parsed with every cap of
// remix/remix_caps.h; a fault is one line saying which rule or cap, the
// value and where (file:line:column).
#pragma once

#include <string>
#include <string_view>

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

// The option's help: what FILE may be, and the caps, from remix_caps.h.
std::string remixArgumentHelp();

}  // namespace remix
