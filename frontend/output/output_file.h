// Writing one output (see output_target.h): a file appears whole or not at
// all, through a temporary beside it that is renamed over it once the whole
// run is complete; a stream is written straight, as the run goes. An output
// that is never placed (an error, an interruption) leaves no temporary
// behind.
#pragma once

#include <stdio.h>

#include <string>

#include "frontend/output/output_target.h"
#include "frontend/output/placement.h"

namespace frontend {

class OutputFile : public Placeable {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A file: creates its temporary, with the mode and owner of the file it
    // is to replace. A stream: opens it (a FIFO waits here for its reader).
    bool open(const OutputTarget& target, std::string& error);
    // From open() until it is discarded or placed and settled.
    bool isOpen() const { return open_; }
    FILE* stream() { return stream_; }
    int descriptor() const { return stream_ ? fileno(stream_) : -1; }
    const OutputTarget& target() const { return target_; }
    // Where a file's bytes are until it is placed; empty for a stream.
    const std::string& temporaryPath() const { return temporaryPath_; }
    // Whether a writer may go back to the start to finish a header: always
    // for a temporary, and for a stream that is a regular file written from
    // its start (a shell's "> out.wav" behind "-").
    bool seekableFromStart() const;

    bool write(const void* data, size_t size);
    // Whether a write has failed so far, and why, in the user's terms.
    bool failed() const { return firstWriteErrno_ != 0 || (stream_ && ferror(stream_)); }
    std::string failure() const;
    // Flushes and checks every earlier write. A stream is then done and
    // closed; a file's temporary is synced to the disk and waits, complete,
    // for place().
    bool finish(std::string& error);
    // Finishes (if that is still to do) and puts this output alone in place.
    bool commit(std::string& error);
    // Part of placeAll(): a finished file onto its name; nothing for a stream.
    bool place(std::string& error) override;
    void unplace() noexcept override;
    void settle() noexcept override;
    // Closes and removes the temporary; the target is left as it was.
    void discard();

private:
    OutputTarget target_;
    FILE* stream_ = nullptr;
    bool open_ = false;
    int firstWriteErrno_ = 0;  // the reason of the first failed write, kept for finish()
    bool finished_ = false;
    std::string temporaryPath_;
    FileSwap swap_;
};

// A temporary for another program (ffmpeg) to write, made with
// temporaryPathFor(target): created empty at create() and held (see
// temporary_names.h) until it is placed onto the target or discarded.
class TemporaryFile : public Placeable {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool create(const OutputTarget& target, std::string& error);
    const std::string& path() const { return path_; }
    // Syncs what the other program wrote to the disk.
    bool sync(std::string& error);
    // Onto a file target (whose mode and owner create() took).
    bool place(std::string& error) override;
    void unplace() noexcept override;
    void settle() noexcept override;
    void discard();

private:
    OutputTarget target_;
    std::string path_;
    int fd_ = -1;
    FileSwap swap_;
};

}  // namespace frontend
