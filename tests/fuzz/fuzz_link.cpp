// libFuzzer target: the share link decoder on any text, and any bytes
// through a link and back. A bad link gives one line and no file; a file
// that comes out is within the cap, and what went in comes out whole.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "remix/remix_caps.h"
#include "remix/remix_file.h"
#include "remix/share_link_zlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const remix::DecodedLink decoded = remix::decodeShareLink(text);
    if (decoded.error) {
        if (!decoded.file.empty() || decoded.error->message.empty() ||
            decoded.error->message.find('\n') != std::string::npos) {
            std::abort();
        }
    } else {
        if (decoded.file.size() > remix::kLinkMaxInflatedBytes) std::abort();
        remix::parseRemix(decoded.file);
    }
    const remix::DecodedLink back = remix::decodeShareLink(remix::encodeShareLink(text, "https://example.org/"));
    if (back.error || back.file != text) std::abort();
    return 0;
}
