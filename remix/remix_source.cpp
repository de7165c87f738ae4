#include "remix/remix_source.h"

#include "frontend/output/file_io.h"
#include "remix/remix_caps.h"
#include "remix/share_link.h"
#include "remix/share_link_zlib.h"

namespace remix {

namespace {

constexpr frontend::InputCap kRemixFileCap{kFileMaxBytes, "64 KiB", "a remix file", ""};
static_assert(kFileMaxBytes == 64 * 1024, "the cap's text says 64 KiB");

constexpr const char* kLinkName = "the link";

LoadedRemix parsed(std::string_view file, const std::string& name) {
    ParsedRemix result = parseRemix(file);
    if (result.error) return {{}, describeRemixError(*result.error, name)};
    return {std::move(result.remix), ""};
}

LoadedRemix fromLink(std::string_view link) {
    const DecodedLink decoded = decodeShareLink(link);
    if (decoded.error) return {{}, describeRemixError(*decoded.error, kLinkName)};
    return parsed(decoded.file, kLinkName);
}

}  // namespace

bool isShareLink(std::string_view argument) {
    return argument.starts_with("https://") || argument.starts_with("http://") || argument.starts_with(kLinkFragment);
}

LoadedRemix loadRemix(const std::string& argument) {
    if (argument != "-" && isShareLink(argument)) return fromLink(argument);
    std::vector<uint8_t> bytes;
    try {
        bytes = frontend::readFile(argument, kRemixFileCap);
    } catch (const frontend::FileError& e) {
        return {{}, e.what()};
    }
    return parsed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  frontend::inputName(argument));
}

std::string remixArgumentHelp() {
    return "the remix: a remix file (docs/remix-format.md; - for standard input) or a share link "
           "(https://...#remix=...). At most " +
           std::to_string(kFileMaxBytes / 1024) + " KiB; a title of 1 to " + std::to_string(kTitleMaxCharacters) +
           " characters; a message of at most " + std::to_string(kMessageMaxBytes) + " bytes, " +
           std::to_string(kMessageMaxSpaces) + " spaces and words of " + std::to_string(kWordMaxCharacters) +
           " characters, in the font's characters; a song of at most " + std::to_string(kModuleMaxBytes) +
           " bytes compiled; a link of at most " + std::to_string(kLinkMaxCharacters) + " characters";
}

}  // namespace remix
