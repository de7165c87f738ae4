// Whole-file reads and writes for the tools: inputs with a cap, and a run's
// outputs written together.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/output/output_target.h"

namespace frontend {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most bytes one kind of input may have, and its name in the message
// that refuses a larger one ("NAME is over 1 MiB, the cap for a module file").
struct InputCap {
    size_t bytes;
    const char* limitText;  // "1 MiB"
    const char* kind;       // "a module file"
    const char* hint;       // appended to the refusal; may be empty
};

// How an input is named in messages: "standard input" for "-".
std::string inputName(const std::string& path);

// The whole of `path` ("-": standard input), refused past its cap.
std::vector<uint8_t> readFile(const std::string& path, const InputCap& cap);
// Writes contents[i] to targets[i]. No file is replaced until every output
// was written in full and synced, so a failure leaves them all as they were.
void writeOutputs(const std::vector<frontend::OutputTarget>& targets, const std::vector<std::string_view>& contents);

}  // namespace frontend
