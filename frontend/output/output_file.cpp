#include "frontend/output/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/interrupts.h"
#include "frontend/output/temporary_names.h"

namespace frontend {

namespace {

// A fresh temporary for `target`, held for this run, with the mode and owner
// of the file it will replace; its descriptor, or -1 with `error` naming the
// user's path (or, for a stream's temporary, the temporary folder's).
int createTemporary(const OutputTarget& target, const std::string& temporaryPath, std::string& error) {
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = describeWriteError(target.kind == OutputKind::file ? target.name : temporaryPath, errno);
        return -1;
    }
    holdTemporary(fd);
    if (target.exists) {
        // Root keeps another user's file theirs; anyone else may still keep
        // its group, if it is one of theirs. The mode goes last, as a change
        // of owner clears the set-id bits.
        if (::fchown(fd, target.owner, target.group) != 0) (void)::fchown(fd, uid_t(-1), target.group);
        ::fchmod(fd, target.mode);
    }
    return fd;
}

void removeTemporary(std::string& temporaryPath) {
    if (temporaryPath.empty()) return;
    ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

// Opening a FIFO for writing waits for its reader. A signal that comes just
// before a blocking open() would leave it waiting for ever, so the wait is
// non-blocking opens in short slices that look at the signal flag; once a
// reader is there the descriptor is made blocking again.
int openFifoOnceRead(const std::string& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;  // ENXIO: no reader yet
        if (interrupted()) {
            errno = EINTR;
            return -1;
        }
        ::usleep(20000);
    }
}

int openStream(const OutputTarget& target, std::string& error) {
    struct stat st;
    const bool fifo = !target.standardOutput() && ::stat(target.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    const int fd = target.standardOutput() ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                   : fifo                  ? openFifoOnceRead(target.path)
                                           : ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) error = describeWriteError(target.name, errno);
    return fd;
}

// Data on the disk, not only in the page cache: a crash after the rename
// must not leave an empty file in the old one's place.
bool syncToDisk(int fd, const std::string& name, std::string& error) {
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return true;  // EINVAL: nothing to sync
    error = describeWriteError(name, errno);
    return false;
}

}  // namespace

bool OutputFile::open(const OutputTarget& target, std::string& error) {
    discard();
    target_ = target;
    firstWriteErrno_ = 0;
    int fd;
    if (target.kind == OutputKind::file) {
        temporaryPath_ = temporaryPathFor(target);
        fd = createTemporary(target, temporaryPath_, error);
        if (fd < 0) temporaryPath_.clear();
    } else {
        fd = openStream(target, error);
    }
    if (fd < 0) return false;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        error = describeWriteError(target.name, errno);
        ::close(fd);
        discard();
        return false;
    }
    open_ = true;
    return true;
}

bool OutputFile::seekableFromStart() const {
    if (!stream_) return false;
    if (target_.kind == OutputKind::file) return true;
    struct stat st;
    const int fd = descriptor();
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0 &&
           (::fcntl(fd, F_GETFL) & O_APPEND) == 0;
}

bool OutputFile::write(const void* data, size_t size) {
    if (size == 0) return true;
    errno = 0;
    if (stream_ && fwrite(data, 1, size, stream_) == size) return true;
    if (!firstWriteErrno_) firstWriteErrno_ = errno ? errno : EIO;
    return false;
}

std::string OutputFile::failure() const {
    return describeWriteError(target_.name, firstWriteErrno_ ? firstWriteErrno_ : EIO);
}

bool OutputFile::finish(std::string& error) {
    if (!stream_ || finished_) {
        error = "internal error: " + target_.name + " finished twice";
        return false;
    }
    // A write error may only show now: at the flush, at the sync or at a
    // stream's close.
    int failure = firstWriteErrno_;
    errno = 0;
    if ((fflush(stream_) != 0 || ferror(stream_)) && !failure) failure = errno ? errno : EIO;
    if (failure) {
        error = describeWriteError(target_.name, failure);
        discard();
        return false;
    }
    if (target_.kind == OutputKind::file) {
        if (!syncToDisk(descriptor(), target_.name, error)) {
            discard();
            return false;
        }
    } else {
        errno = 0;
        const bool closed = fclose(stream_) == 0;
        stream_ = nullptr;
        if (!closed) {
            error = describeWriteError(target_.name, errno ? errno : EIO);
            discard();
            return false;
        }
    }
    finished_ = true;
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (!finished_ && !finish(error)) return false;
    if (!place(error)) return false;
    settle();
    return true;
}

bool OutputFile::place(std::string& error) {
    if (!finished_) {
        error = "internal error: " + target_.name + " placed before it was finished";
        return false;
    }
    if (target_.kind != OutputKind::file) return true;
    if (swap_.place(temporaryPath_, target_.path)) return true;
    error = describeWriteError(target_.name, errno);
    return false;
}

void OutputFile::unplace() noexcept { swap_.undo(); }

void OutputFile::settle() noexcept {
    if (swap_.placed()) {
        swap_.settle();
        temporaryPath_.clear();  // renamed onto the target; the old file under it is gone
    }
    discard();
}

void OutputFile::discard() {
    if (swap_.placed()) swap_.undo();
    finished_ = false;
    open_ = false;
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    removeTemporary(temporaryPath_);
}

bool TemporaryFile::create(const OutputTarget& target, std::string& error) {
    discard();
    target_ = target;
    path_ = temporaryPathFor(target);
    fd_ = createTemporary(target, path_, error);
    if (fd_ < 0) {
        path_.clear();
        return false;
    }
    return true;
}

bool TemporaryFile::sync(std::string& error) {
    // Opened again: the other program may have made the file anew.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path_ + ": " + strerror(errno);
        return false;
    }
    const bool synced = syncToDisk(fd, target_.name, error);
    ::close(fd);
    return synced;
}

bool TemporaryFile::place(std::string& error) {
    if (target_.kind != OutputKind::file || path_.empty()) {
        error = "internal error: " + target_.name + " is not a file to rename onto";
        return false;
    }
    if (swap_.place(path_, target_.path)) return true;
    error = describeWriteError(target_.name, errno);
    return false;
}

void TemporaryFile::unplace() noexcept { swap_.undo(); }

void TemporaryFile::settle() noexcept {
    if (swap_.placed()) {
        swap_.settle();
        path_.clear();
    }
    discard();
}

void TemporaryFile::discard() {
    if (swap_.placed()) swap_.undo();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    removeTemporary(path_);
}

}  // namespace frontend
