// Helpers every test group may use: a scratch folder per test, files read
// whole, and programs run through the shell with their status and output.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the temporary directory, removed with all it holds
// when this goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file's bytes; empty where it cannot be read.
std::string slurp(const std::filesystem::path& path);
std::vector<uint8_t> slurpBytes(const std::filesystem::path& path);

// Text split at newlines (a last line without one counts).
std::vector<std::string> lines(const std::string& text);

struct RunResult {
    int status = -1;  // the exit status; -1 if a signal ended it
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh; its standard output and error are kept
// apart in files of `scratch`, removed afterwards.
RunResult runShell(const std::string& command, const std::filesystem::path& scratch);

}  // namespace test_support
