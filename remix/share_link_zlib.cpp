/*
 * Packs a remix file into a share link and unpacks it again with zlib. Decoding goes from the
 * payload's text to compressed bytes to the file, checking a cap before each costly step, and the
 * first fault ends it with a message. The file's own contents are not looked at here; that is left
 * to whoever parses the result.
 */
#include "remix/share_link_zlib.h"

#include <zlib.h>

#include <span>
#include <vector>

#include "remix/remix_caps.h"
#include "remix/share_link.h"

namespace remix {

namespace {

// Raw DEFLATE: negative window bits, no zlib header or checksum.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

DecodedLink refused(std::string message) { return {{}, RemixError{0, 0, std::move(message)}}; }

std::vector<uint8_t> deflateRaw(std::string_view text) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete
    // the stream.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Empty stands for failure without ambiguity, since even an empty text compresses to a few
    // bytes.
    out.resize(status == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string encodeShareLink(std::string_view file, std::string_view page) {
    const std::vector<uint8_t> compressed = deflateRaw(file);
    return std::string(page) + std::string(kLinkFragment) + base64UrlEncode(compressed);
}

DecodedLink decodeShareLink(std::string_view link) {
    const std::optional<std::string_view> payload = linkPayload(link);
    if (!payload) return refused("this is no remix link: it has no \"" + std::string(kLinkFragment) + "\"");
    // Checked before decoding, so an overlong link costs no allocation.
    if (payload->size() > kLinkMaxCharacters) {
        return refused("the link's remix is " + std::to_string(payload->size()) +
                       " characters long; a link may hold at most " + std::to_string(kLinkMaxCharacters) +
                       " (96 KiB)");
    }
    if (payload->empty()) return refused("the link holds no remix after \"" + std::string(kLinkFragment) + "\"");
    const std::optional<std::vector<uint8_t>> compressed = base64UrlDecode(*payload);
    if (!compressed) {
        return refused(
            "the link is damaged: its remix has a character that base64url does not use, or is cut short");
    }

    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return refused("the link could not be read: out of memory");
    // One byte over the cap tells an inflated file over it from one at it.
    std::string file(kLinkMaxInflatedBytes + 1, '\0');
    stream.next_in = const_cast<Bytef*>(compressed->data());
    stream.avail_in = uInt(compressed->size());
    stream.next_out = reinterpret_cast<Bytef*>(file.data());
    stream.avail_out = uInt(file.size());
    const int status = inflate(&stream, Z_FINISH);
    const size_t inflated = stream.total_out;
    // Input left after the stream's end means something was appended to it; the checks below count
    // that as damage.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);

    // This has to come before the status checks: a file over the cap fills the buffer and stops
    // inflate short of Z_STREAM_END, which would otherwise be reported as a link cut short.
    if (inflated > kLinkMaxInflatedBytes) {
        return refused("the link's remix inflates to more than " + std::to_string(kLinkMaxInflatedBytes) +
                       " bytes, the cap of a remix file (64 KiB)");
    }
    if (status == Z_DATA_ERROR || (status == Z_STREAM_END && trailing)) {
        return refused("the link is damaged: its remix is not valid compressed data");
    }
    // What remains is a stream that ran out of input before its final block ended.
    if (status != Z_STREAM_END)
        return refused("the link is cut short: its remix ends before its compressed data does");
    // Drops the unused zeros of the buffer, which was made at full size.
    file.resize(inflated);
    return {std::move(file), std::nullopt};
}

}  // namespace remix
