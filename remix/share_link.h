// A remix as a share link (docs/remix-format.md): the page's address, then
// "#remix=" and the base64url text (no padding) of the raw DEFLATE of the
// remix file. This half needs no compression library: base64url and the
// link's parts. The host compresses and inflates with zlib
// (remix/share_link_zlib.h); the page with the browser's DecompressionStream.
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace remix {

constexpr std::string_view kLinkFragment = "#remix=";

// RFC 4648, section 5: A-Z a-z 0-9 - _, without padding.
std::string base64UrlEncode(std::span<const uint8_t> bytes);
// Nothing when a character is not one of base64url's (padding included) or
// the length is one no encoding has (4n + 1).
std::optional<std::vector<uint8_t>> base64UrlDecode(std::string_view text);

// What follows "#remix=" in a link (a whole address or the fragment alone),
// blanks around the link left out; nothing when it has no "#remix=".
std::optional<std::string_view> linkPayload(std::string_view link);

}  // namespace remix
