// Whole-file reads and atomic writes for the tool.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace amdtool {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// At most `limit` bytes; a larger file is an error.
std::vector<uint8_t> readFile(const std::string& path, size_t limit);
// Writes a temporary file beside `path` and renames it over `path`, so a
// failure never leaves a half-written file.
void writeFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace amdtool
