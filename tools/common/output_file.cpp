#include "tools/common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/interrupts.h"

namespace tools {

namespace {

// A fresh temporary for `target`, with the permissions of the file it will
// replace; its descriptor, or -1 with `error` naming the user's path (or,
// for a stream's temporary, the temporary folder's).
int createTemporary(const OutputTarget& target, const std::string& temporaryPath, std::string& error) {
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = describeWriteError(target.kind == OutputKind::file ? target.name : temporaryPath, errno);
        return -1;
    }
    if (target.exists) ::fchmod(fd, target.mode);
    return fd;
}

void removeTemporary(std::string& temporaryPath) {
    if (temporaryPath.empty()) return;
    ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

// Renames the temporary over the target; either way it is gone afterwards.
bool moveOntoTarget(std::string& temporaryPath, const OutputTarget& target, std::string& error) {
    if (::rename(temporaryPath.c_str(), target.path.c_str()) == 0) {
        temporaryPath.clear();
        return true;
    }
    error = describeWriteError(target.name, errno);
    removeTemporary(temporaryPath);
    return false;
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

}  // namespace

bool OutputFile::open(const OutputTarget& target, std::string& error) {
    discard();
    target_ = target;
    firstWriteErrno_ = 0;
    int fd;
    if (target.kind == OutputKind::file) {
        temporaryPath_ = temporaryPathFor(target.path);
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
    if (fwrite(data, 1, size, stream_) == size) return true;
    if (!firstWriteErrno_) firstWriteErrno_ = errno ? errno : EIO;
    return false;
}

bool OutputFile::finish(std::string& error) {
    if (!stream_) {
        error = "internal error: " + target_.name + " finished twice";
        return false;
    }
    // A write error may only show now: at the flush, or at the close.
    int failure = firstWriteErrno_;
    errno = 0;
    if ((fflush(stream_) != 0 || ferror(stream_)) && !failure) failure = errno ? errno : EIO;
    errno = 0;
    if (fclose(stream_) != 0 && !failure) failure = errno ? errno : EIO;
    stream_ = nullptr;
    if (failure) {
        error = describeWriteError(target_.name, failure);
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (!finished_ && !finish(error)) return false;
    finished_ = false;
    return temporaryPath_.empty() || moveOntoTarget(temporaryPath_, target_, error);
}

void OutputFile::discard() {
    finished_ = false;
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    removeTemporary(temporaryPath_);
}

bool TemporaryFile::create(const OutputTarget& target, const std::string& suffix, std::string& error) {
    discard();
    target_ = target;
    path_ = temporaryPathFor(target, suffix);
    const int fd = createTemporary(target, path_, error);
    if (fd < 0) {
        path_.clear();
        return false;
    }
    ::close(fd);
    return true;
}

bool TemporaryFile::renameOntoTarget(std::string& error) {
    if (target_.kind != OutputKind::file || path_.empty()) {
        error = "internal error: " + target_.name + " is not a file to rename onto";
        return false;
    }
    return moveOntoTarget(path_, target_, error);
}

void TemporaryFile::discard() { removeTemporary(path_); }

}  // namespace tools
