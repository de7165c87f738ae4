// A share link made and read on the host: the remix file's bytes as raw
// DEFLATE (zlib, no header) in base64url after "#remix=" (share_link.h).
// Both ways are capped: the link's text, and what it inflates to, which is
// then read as a remix file with the file's caps (remix_caps.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remix/remix_file.h"

namespace remix {

// `page` (an address or "") + "#remix=" + the compressed file.
std::string encodeShareLink(std::string_view file, std::string_view page);

// The remix file a link holds, or the one line that says why it holds none
// (no "#remix=", a character not of base64url, over a cap, cut short,
// damaged). The error has no line: it is about the link as a whole.
struct DecodedLink {
    std::string file;
    std::optional<RemixError> error;
};
DecodedLink decodeShareLink(std::string_view link);

}  // namespace remix
