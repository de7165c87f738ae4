// Writing one output (see output_target.h): a file appears whole or not at
// all, through a temporary beside it that commit() renames over it; a stream
// is written straight. An output that is never committed (an error, an
// interruption) leaves no temporary behind.
#pragma once

#include <stdio.h>

#include <string>

#include "tools/common/output_target.h"

namespace tools {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A file: creates its temporary, with the permissions of the file it is
    // to replace. A stream: opens it (a FIFO waits here for its reader).
    bool open(const OutputTarget& target, std::string& error);
    bool isOpen() const { return stream_ != nullptr || finished_; }
    FILE* stream() { return stream_; }
    int descriptor() const { return stream_ ? fileno(stream_) : -1; }
    const OutputTarget& target() const { return target_; }
    // Whether a writer may go back to the start to finish a header: always
    // for a temporary, and for a stream that is a regular file written from
    // its start (a shell's "> out.wav" behind "-").
    bool seekableFromStart() const;

    bool write(const void* data, size_t size);
    // Flushes, checks every earlier write and closes: a stream is done, a
    // file's temporary waits, complete, for commit().
    bool finish(std::string& error);
    // Finishes (if that is still to do) and renames a file's temporary over
    // the target.
    bool commit(std::string& error);
    // Closes and removes the temporary; the target is left as it was.
    void discard();

private:
    OutputTarget target_;
    FILE* stream_ = nullptr;
    int firstWriteErrno_ = 0;  // the reason of the first failed write, kept for finish()
    bool finished_ = false;
    std::string temporaryPath_;
};

// A temporary for another program (ffmpeg) to write, made with
// temporaryPathFor(target, suffix): created empty at create(), removed on
// destruction unless renamed onto the target.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool create(const OutputTarget& target, const std::string& suffix, std::string& error);
    const std::string& path() const { return path_; }
    // Renames it over a file target (which create() took the permissions of).
    bool renameOntoTarget(std::string& error);
    void discard();

private:
    OutputTarget target_;
    std::string path_;
};

}  // namespace tools
