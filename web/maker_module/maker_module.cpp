// The maker's WebAssembly module: the remix library and the score compiler,
// no PC model. The maker page checks what is typed as it is typed and takes
// the content block the show module plays from; the show page runs a remix
// from a share link through the same check (web/remix_module.js).
//
// The page writes its bytes (a remix file, a link) at maker_input(size) and
// calls a function with the size; what it gives stays until the next call:
// bytes at maker_output, or an error (maker_error_*).
#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remix/code_page_437.h"
#include "remix/remix_caps.h"
#include "remix/remix_file.h"
#include "remix/share_link.h"
#include "remix/show_content_block.h"
#include "web/maker_module/default_remix.h"

#define MAKER_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

std::vector<uint8_t> gInput;
std::vector<uint8_t> gOutput;
std::optional<remix::Remix> gRemix;  // the last remix that passed maker_check
std::string gTitle;                  // its title in UTF-8
remix::RemixError gError;

std::string_view input(uint32_t size) {
    if (size > gInput.size()) size = uint32_t(gInput.size());
    return std::string_view(reinterpret_cast<const char*>(gInput.data()), size);
}

int fail(std::string message) {
    gError = remix::RemixError{0, 0, std::move(message)};
    gOutput.clear();
    return -1;
}

}  // namespace

// Room for `size` bytes; null when there is not that much memory.
MAKER_EXPORT(maker_input) uint8_t* makerInput(uint32_t size) {
    gInput.resize(size);
    return gInput.data();
}

MAKER_EXPORT(maker_output) const uint8_t* makerOutput() { return gOutput.data(); }

// The last error: its line (from 1; 0: the remix or the link as a whole),
// its column (from 1; 0: the whole line) and its words in UTF-8.
MAKER_EXPORT(maker_error_line) int makerErrorLine() { return gError.line; }
MAKER_EXPORT(maker_error_column) int makerErrorColumn() { return gError.column; }
MAKER_EXPORT(maker_error_message) const char* makerErrorMessage() { return gError.message.data(); }
MAKER_EXPORT(maker_error_message_length) uint32_t makerErrorMessageLength() {
    return uint32_t(gError.message.size());
}

// Reads the remix file at maker_input: 1 when it is a remix (its title at
// maker_title, its block from maker_build_block), 0 for its first error.
MAKER_EXPORT(maker_check) int makerCheck(uint32_t size) {
    remix::ParsedRemix parsed = remix::parseRemix(input(size));
    gTitle.clear();
    gRemix.reset();
    if (parsed.error) {
        gError = *parsed.error;
        return 0;
    }
    gError = {};
    gTitle = remix::utf8OfFontText(parsed.remix.title);
    gRemix = std::move(parsed.remix);
    return 1;
}

MAKER_EXPORT(maker_title) const char* makerTitle() { return gTitle.data(); }
MAKER_EXPORT(maker_title_length) uint32_t makerTitleLength() { return uint32_t(gTitle.size()); }

// The checked remix's content block at maker_output, with room for
// `capacity` payload bytes (0: what it uses; the DOS program's block has
// more); its size, 0 when it does not fit or no remix passed the check.
MAKER_EXPORT(maker_build_block) uint32_t makerBuildBlock(uint32_t capacity) {
    gOutput.clear();
    if (!gRemix || capacity > 0xFFFF) return 0;
    gOutput = remix::buildShowContent(*gRemix, uint16_t(capacity));
    return uint32_t(gOutput.size());
}

// The DEFLATE bytes a share link at maker_input carries (the address, or
// its fragment) at maker_output: their count, or -1 and the error.
MAKER_EXPORT(maker_decode_link) int makerDecodeLink(uint32_t size) {
    const std::optional<std::string_view> payload = remix::linkPayload(input(size));
    if (!payload) return fail("it has no \"" + std::string(remix::kLinkFragment) + "\"");
    if (payload->size() > remix::kLinkMaxCharacters) {
        return fail("its remix is " + std::to_string(payload->size()) +
                    " characters long; a link may carry at most " + std::to_string(remix::kLinkMaxCharacters));
    }
    std::optional<std::vector<uint8_t>> bytes = remix::base64UrlDecode(*payload);
    if (!bytes) return fail("its text is cut short or has characters no link of ours has");
    gOutput = std::move(*bytes);
    return int(gOutput.size());
}

// The fragment of a share link ("#remix=" and the base64url text) for the
// DEFLATE bytes at maker_input, at maker_output; its length.
MAKER_EXPORT(maker_encode_link) uint32_t makerEncodeLink(uint32_t size) {
    const std::string_view bytes = input(size);
    const std::string text = std::string(remix::kLinkFragment) +
                             remix::base64UrlEncode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    gOutput.assign(text.begin(), text.end());
    return uint32_t(gOutput.size());
}

// The limits a link is read with, and the length the maker warns over.
MAKER_EXPORT(maker_link_max_inflated_bytes) uint32_t makerLinkMaxInflatedBytes() {
    return uint32_t(remix::kLinkMaxInflatedBytes);
}
MAKER_EXPORT(maker_link_warn_characters) uint32_t makerLinkWarnCharacters() {
    return uint32_t(remix::kLinkWarnCharacters);
}

// Today's show as a remix file: where the maker starts.
MAKER_EXPORT(maker_default_remix) const char* makerDefaultRemix() { return kDefaultRemix; }
MAKER_EXPORT(maker_default_remix_length) uint32_t makerDefaultRemixLength() { return uint32_t(kDefaultRemixBytes); }
