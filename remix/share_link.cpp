/*
 * Converts between bytes and base64url text, and cuts the payload out of a link. Both directions
 * shift their input into a bit buffer and take whole groups off its top: 6 bits for a character, 8
 * for a byte. Neither knows what the bytes mean.
 */
#include "remix/share_link.h"

namespace remix {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64UrlEncode(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    uint32_t bits = 0;
    int count = 0;
    for (const uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    // The 2 or 4 bits left over are filled up with zeros on the right: the byte 0xFF gives 63,
    // then 3 << 4 = 48, so "_w".
    if (count > 0) text += kAlphabet[(bits << (6 - count)) & 0x3F];
    return text;
}

std::optional<std::vector<uint8_t>> base64UrlDecode(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int value = valueOf(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bits already used stay above the count and are cut off by the cast. At most 6 unread
            // bits are ever carried over, so 32 bits are plenty.
            bytes.push_back(uint8_t(bits >> count));
        }
    }
    // Leftover bits are the encoder's filling: two characters carry 12 bits, one byte and 4 to
    // drop.
    return bytes;
}

std::optional<std::string_view> linkPayload(std::string_view link) {
    while (!link.empty() && isBlank(link.front())) link.remove_prefix(1);
    while (!link.empty() && isBlank(link.back())) link.remove_suffix(1);
    const size_t at = link.find(kLinkFragment);
    if (at == std::string_view::npos) return std::nullopt;
    return link.substr(at + kLinkFragment.size());
}

}  // namespace remix
