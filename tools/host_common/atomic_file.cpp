/*
 * Creates a temporary next to the target and later renames it into place, for data written here
 * (AtomicFile) or by another program (ReservedPath). In both classes a non-empty temporaryPath_
 * means there is a file still to remove. discard() acts on that, and a successful commit() clears
 * it so that the destructor leaves the renamed file alone.
 */
#include "tools/host_common/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace frontend {

namespace {

std::atomic<unsigned> gTemporaryCounter{0};

// Creates a fresh temporary for `path`; returns its descriptor or -1.
int createTemporary(const std::string& path, std::string& temporaryPath, std::string& error) {
    temporaryPath = temporaryPathFor(path);
    // O_EXCL makes the call fail if the name is taken, so an existing file is never opened or
    // emptied. The umask narrows 0666 as for an ordinary new file, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = describeWriteError(path, errno);
        // Nothing was created under this name, so discard() must not try to remove it.
        temporaryPath.clear();
    }
    return fd;
}

bool renameOver(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = describeWriteError(to, errno);
    return false;
}

}  // namespace

// The process id separates running programs and the counter separates calls within one:
// "out/a.wav" might give "out/.a.wav.123-0.tmp.wav".
std::string temporaryPathFor(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return dir + "." + name + "." + std::to_string(::getpid()) + "-" +
           std::to_string(gTemporaryCounter++) + ".tmp" + extension;
}

std::string describeWriteError(const std::string& path, int errorNumber) {
    std::string message = "cannot write " + path + ": " + strerror(errorNumber);
    switch (errorNumber) {
    case ENOENT:
        message += " (does its folder exist?)";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        message += " (choose a folder you may write to)";
        break;
    case ENOSPC:
    case EDQUOT:
        message += " (free some disk space)";
        break;
    case EISDIR:
        message += " (name a file, not a folder)";
        break;
    default:
        break;
    }
    return message;
}

bool AtomicFile::open(const std::string& path, std::string& error) {
    discard();
    const int fd = createTemporary(path, temporaryPath_, error);
    if (fd < 0) return false;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        // The reason is recorded before close() and unlink(), either of which may change errno.
        error = describeWriteError(path, errno);
        ::close(fd);
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        return false;
    }
    path_ = path;
    return true;
}

// Needs a successful open(). errno is cleared first so that an old value is not taken for the
// reason, and EIO stands in when none is given. Only the first failure is kept; commit() then
// fails even if later writes succeed.
bool AtomicFile::write(const void* data, size_t size) {
    if (size == 0) return true;
    errno = 0;
    if (fwrite(data, 1, size, stream_) == size) return true;
    if (!firstWriteErrno_) firstWriteErrno_ = errno ? errno : EIO;
    return false;
}

bool AtomicFile::commit(std::string& error) {
    if (!stream_) {
        error = "internal error: " + path_ + " committed twice";
        return false;
    }
    // A write error may only show now: at the flush, or at the close.
    int failure = firstWriteErrno_;
    errno = 0;
    if ((fflush(stream_) != 0 || ferror(stream_)) && !failure) failure = errno ? errno : EIO;
    errno = 0;
    // Closes even after an earlier failure, so the stream is released either way and the first
    // reason stays the one reported.
    if (fclose(stream_) != 0 && !failure) failure = errno ? errno : EIO;
    // Cleared before discard() can run, which would otherwise close the stream a second time.
    stream_ = nullptr;
    if (failure) {
        error = describeWriteError(path_, failure);
        discard();
        return false;
    }
    if (!renameOver(temporaryPath_, path_, error)) {
        discard();
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void AtomicFile::discard() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

// The descriptor is closed at once, but the empty file stays and holds the name until commit() or
// discard().
bool ReservedPath::reserve(const std::string& path, std::string& error) {
    discard();
    const int fd = createTemporary(path, temporaryPath_, error);
    if (fd < 0) return false;
    ::close(fd);
    path_ = path;
    return true;
}

// Call it after a successful reserve(), once the other program has finished writing; the contents
// are not checked here.
bool ReservedPath::commit(std::string& error) {
    if (!renameOver(temporaryPath_, path_, error)) {
        discard();
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void ReservedPath::discard() {
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace frontend
