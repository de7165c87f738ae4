/*
 * Reads a whole file into memory under a size cap, and writes a set of outputs in three passes.
 * writeOutputs first opens and fills the outputs, then finishes them, and only then commits them,
 * so a target that cannot be opened or finished ends the call before the first commit. Both
 * functions report failure by throwing FileError.
 */
#include "tools/amdtool/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/common/output_file.h"

namespace amdtool {

std::vector<uint8_t> readFile(const std::string& path, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw FileError("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked after each chunk, so an endless input is given up at most 65536 bytes past the
        // limit. A size equal to the limit passes.
        if (bytes.size() > limit) {
            std::fclose(f);
            throw FileError(path + " is larger than " + std::to_string(limit) +
                            " bytes: not a module of this format");
        }
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // needs the stream still open.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw FileError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

void writeOutputs(const std::vector<tools::OutputTarget>& targets, const std::vector<std::string_view>& contents) {
    std::vector<std::unique_ptr<tools::OutputFile>> files;
    std::string error;
    for (size_t i = 0; i < targets.size(); ++i) {
        files.push_back(std::make_unique<tools::OutputFile>());
        if (!files.back()->open(targets[i], error)) throw FileError(error);
        files.back()->write(contents[i].data(), contents[i].size());  // a failure shows at commit
    }
    for (auto& file : files) {
        if (!file->finish(error)) throw FileError(error);
    }
    for (auto& file : files) {
        if (!file->commit(error)) throw FileError(error);
    }
}

}  // namespace amdtool
