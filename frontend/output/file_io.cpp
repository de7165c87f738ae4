/*
 * Reads a whole input into memory under a cap, and writes a group of outputs in three phases: open
 * and write each one, finish them all, then place them together. Problems are thrown as FileError,
 * so a throw in the first two phases comes before anything is placed.
 */
#include "frontend/output/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "frontend/output/output_file.h"
#include "frontend/output/placement.h"

namespace frontend {

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<uint8_t> readFile(const std::string& path, const InputCap& cap) {
    const bool standardInput = path == "-";
    std::FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) throw FileError("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    bool failed = false, tooLarge = false;
    // Never more than the cap and one chunk held, whatever the input is (/dev/zero).
    while (!tooLarge && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // An input of exactly cap.bytes is accepted; one byte more is refused.
        tooLarge = bytes.size() > cap.bytes;
    }
    // Saved now, because fclose may change errno before the message is built.
    const int why = errno;
    failed = !tooLarge && std::ferror(f);
    if (!standardInput) std::fclose(f);
    if (tooLarge) {
        throw FileError(inputName(path) + " is over " + cap.limitText + ", the cap for " + cap.kind + cap.hint);
    }
    if (failed) throw FileError("cannot read " + inputName(path) + ": " + std::strerror(why));
    return bytes;
}

void writeOutputs(const std::vector<frontend::OutputTarget>& targets,
                  const std::vector<std::string_view>& contents) {
    std::vector<std::unique_ptr<frontend::OutputFile>> files;
    // These pointers borrow the objects owned by files, which stay where they are when that vector
    // grows.
    std::vector<frontend::Placeable*> placeable;
    std::string error;
    // Targets and contents are paired by index, so contents needs at least as many entries.
    for (size_t i = 0; i < targets.size(); ++i) {
        files.push_back(std::make_unique<frontend::OutputFile>());
        if (!files.back()->open(targets[i], error)) throw FileError(error);
        files.back()->write(contents[i].data(), contents[i].size());  // a failure shows at the finish
        placeable.push_back(files.back().get());
    }
    for (auto& file : files) {
        if (!file->finish(error)) throw FileError(error);
    }
    if (!frontend::placeAll(placeable, error)) throw FileError(error);
}

}  // namespace frontend
