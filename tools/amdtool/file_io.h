// Whole-file reads and writes for the tool.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/output_target.h"

namespace amdtool {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// At most `limit` bytes; a larger file is an error.
std::vector<uint8_t> readFile(const std::string& path, size_t limit);
// Writes contents[i] to targets[i]. No file is replaced until every output
// was written in full, so a failure leaves them all as they were.
void writeOutputs(const std::vector<tools::OutputTarget>& targets, const std::vector<std::string_view>& contents);

}  // namespace amdtool
