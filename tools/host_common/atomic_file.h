// An output file that appears whole or not at all: everything goes to a
// temporary file beside the target, which commit() renames over it. A file
// that is never committed (an error, an early return) is removed.
#pragma once

#include <stdio.h>

#include <string>

namespace frontend {

// "DIR/.NAME.PID-N.tmpEXT": hidden, in the target's folder (so the rename
// stays on one file system), keeping the extension for tools that look at it.
std::string temporaryPathFor(const std::string& path);

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. On failure `error` says why and what to do.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return stream_ != nullptr; }
    FILE* stream() { return stream_; }
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    bool write(const void* data, size_t size);
    // Flushes, checks every earlier write, closes and renames.
    bool commit(std::string& error);
    // Closes and removes the temporary file; the target is left untouched.
    void discard();

private:
    FILE* stream_ = nullptr;
    int firstWriteErrno_ = 0;  // the reason of the first failed write, kept for commit()
    std::string path_;
    std::string temporaryPath_;
};

// A temporary name reserved for another program (ffmpeg) to write: created
// empty at reserve(), removed on destruction unless committed.
class ReservedPath {
public:
    ReservedPath() = default;
    ~ReservedPath() { discard(); }
    ReservedPath(const ReservedPath&) = delete;
    ReservedPath& operator=(const ReservedPath&) = delete;

    bool reserve(const std::string& path, std::string& error);
    const std::string& temporaryPath() const { return temporaryPath_; }
    bool commit(std::string& error);  // renames the temporary to the target
    void discard();

private:
    std::string path_;
    std::string temporaryPath_;
};

// "cannot write PATH: REASON" with a hint for the usual reasons.
std::string describeWriteError(const std::string& path, int errorNumber);

}  // namespace frontend
