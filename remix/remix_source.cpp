/*
 * Turns a command-line argument into a checked remix, or into one line of error text. A share link
 * is decoded to the file's text and anything else is read as a file under a size cap; both ways
 * then go through the same parse. Faults travel in the result, where an empty error means success,
 * so the show's block is built only after that text has been looked at.
 */
#include "remix/remix_source.h"

#include <sstream>

#include "frontend/output/file_io.h"
#include "remix/remix_caps.h"
#include "remix/share_link.h"
#include "remix/share_link_zlib.h"
#include "remix/show_content_block.h"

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
    // Its words name the link already.
    if (decoded.error) return {{}, decoded.error->message};
    // The view into decoded.file ends with this function, which is fine because the remix handed
    // back owns its strings and its module.
    return parsed(decoded.file, kLinkName);
}

}  // namespace

bool isShareLink(std::string_view argument) {
    return argument.starts_with("https://") || argument.starts_with("http://") ||
           argument.starts_with(kLinkFragment);
}

LoadedRemix loadRemix(const std::string& argument) {
    if (argument != "-" && isShareLink(argument)) return fromLink(argument);
    std::vector<uint8_t> bytes;
    try {
        // A file that cannot be read ends up as an error text like every parse fault; only
        // FileError is caught here.
        bytes = frontend::readFile(argument, kRemixFileCap);
    } catch (const frontend::FileError& e) {
        return {{}, e.what()};
    }
    return parsed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  frontend::inputName(argument));
}

LoadedShowContent loadShowContent(const std::string& argument) {
    const LoadedRemix loaded = loadRemix(argument);
    if (!loaded.error.empty()) return {{}, loaded.error};
    return {buildShowContent(loaded.remix), ""};
}

std::string remixCapsText(size_t width, size_t indent) {
    const std::string text = "A remix file is at most " + std::to_string(kFileMaxBytes / 1024) +
                             " KiB, a share link at most " + std::to_string(kLinkMaxCharacters) +
                             " characters. Its title: 1 to " + std::to_string(kTitleMaxCharacters) +
                             " characters; its message: at most " + std::to_string(kMessageMaxBytes) + " bytes, " +
                             std::to_string(kMessageMaxSpaces) + " spaces and words of " +
                             std::to_string(kWordMaxCharacters) +
                             " characters; every character one the font has (code page 437); its song: at most " +
                             std::to_string(kModuleMaxBytes) + " bytes compiled.";
    std::string lines, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 is the space before the word. At width 78 and indent 0, a line of 70 takes a word
        // of 7 (78 in all), while one of 8 starts a new line. The test for an empty line keeps an
        // overlong word from leaving a blank line before it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            lines += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The loop writes a line only when the next word overflows it, so the last one is still
    // waiting here.
    return lines + std::string(indent, ' ') + line + "\n";
}

}  // namespace remix
