#include "tools/amdtool/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace amdtool {

std::vector<uint8_t> readFile(const std::string& path, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw FileError("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) {
            std::fclose(f);
            throw FileError(path + " is larger than " + std::to_string(limit) + " bytes: not a module of this format");
        }
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw FileError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

void writeFileAtomically(const std::string& path, const void* data, size_t size) {
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw FileError("cannot create " + temp + ": " + std::strerror(errno));
    const bool written = std::fwrite(data, 1, size, f) == size;
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        throw FileError("cannot write " + temp + ": " + std::strerror(written ? errno : savedErrno));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        std::remove(temp.c_str());
        throw FileError("cannot rename " + temp + " to " + path + ": " + std::strerror(e));
    }
}

}  // namespace amdtool
