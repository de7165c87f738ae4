/*
 * Collects a run's frames as PNG files in a staging folder inside the target folder, then swaps
 * them into place at the end. The order is prepare(), writeFrame() for frames 1, 2, 3 and so on,
 * finish(), place(), and settle() to make the result final. Until settle(), unplace() takes back
 * the swaps and discard() takes back the rest as well. frames_, the last frame written, tells
 * place() how many files to move and settle() where leftovers begin.
 */
#include "programs/intro-capture/png_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "frontend/output/output_target.h"
#include "frontend/output/temporary_names.h"

namespace intro_capture {

namespace {

// Trailing slashes go first, or "a/b/" would give "a/b" instead of "a". A bare name such as "out"
// gives ".", and "/out" gives "/".
std::string parentOf(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string cannotCreate(const std::string& dir, int errorNumber) {
    return "cannot create the folder " + dir + ": " + strerror(errorNumber) +
           (errorNumber == ENOENT ? " (its parent folder must exist)" : "");
}

}  // namespace

bool PngFolder::check(const std::string& dir, std::string& error) {
    if (dir == "-") {
        error = "--png names a folder for the frames, not standard output";
        return false;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = "--png " + dir + " is a file; name a folder (it is created if missing)";
            return false;
        }
        // Making entries in a folder takes both write and search permission on it.
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            error = frontend::describeWriteError(dir, errno);
            return false;
        }
        return true;
    }
    // Only a missing path goes on to the parent; another failure, such as a path that runs through
    // a plain file, is final.
    if (errno != ENOENT) {
        error = cannotCreate(dir, errno);
        return false;
    }
    // mkdir() makes a single level, so the parent must already be there and be writable.
    const std::string parent = parentOf(dir);
    int problem = 0;
    if (::stat(parent.c_str(), &st) != 0) {
        problem = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        problem = ENOTDIR;
    } else if (::access(parent.c_str(), W_OK | X_OK) != 0) {
        problem = errno;
    }
    if (problem) error = cannotCreate(dir, problem);
    return problem == 0;
}

bool PngFolder::prepare(const std::string& dir, std::string& error) {
    // Runs before dir_ changes, because discard() may still have to remove the previous folder by
    // its old name.
    discard();
    dir_ = dir;
    if (::mkdir(dir.c_str(), 0777) == 0) {
        // Remembers that this object made the folder, so that discard() never removes one that was
        // there before.
        createdDir_ = true;
    } else if (errno != EEXIST) {
        error = cannotCreate(dir, errno);
        return false;
    }
    const std::string staging = frontend::temporaryPathIn(dir);
    if (::mkdir(staging.c_str(), 0777) != 0) {
        error = frontend::describeWriteError(dir, errno);
        discard();
        return false;
    }
    // Set only once mkdir() has succeeded, so removeStaging() cannot empty a folder that was not
    // made here.
    staging_ = staging;
    stagingFd_ = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (stagingFd_ >= 0) frontend::holdTemporary(stagingFd_);
    return true;
}

bool PngFolder::writeFrame(uint64_t frame, const frontend::PngImage& image, std::string& error) {
    const std::string name = frameName(frame);
    const std::string shown = dir_ + "/" + name;
    // O_EXCL makes a frame number written twice fail instead of overwriting the first file.
    const int fd = ::open((staging_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        error = frontend::describeWriteError(shown, errno);
        // A failed fdopen() leaves the descriptor open, and errno has to be read before close()
        // can change it.
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool written = frontend::writePalettedPng(file, shown, image, error);
    // ferror() can report an earlier failure without setting errno; starting from 0 turns that
    // case into EIO instead of a stale, unrelated message.
    errno = 0;
    if ((std::fflush(file) != 0 || std::ferror(file)) && written) {
        error = frontend::describeWriteError(shown, errno ? errno : EIO);
        written = false;
    }
    // fclose() comes first in the condition so the stream is released even after a failure;
    // testing written keeps the first error's text.
    if (std::fclose(file) != 0 && written) {
        error = frontend::describeWriteError(shown, errno ? errno : EIO);
        written = false;
    }
    // Stores the number, not a count, so frames must arrive in sequence from 1 without gaps.
    if (written) frames_ = frame;
    return written;
}

bool PngFolder::finish(std::string& error) {
    // One sync of the file system for all the frames, not one per frame.
    if (stagingFd_ < 0 || ::syncfs(stagingFd_) == 0) return true;
    error = frontend::describeWriteError(dir_, errno);
    return false;
}

std::string PngFolder::frameName(uint64_t frame) {
    // Room for the longest case: 6 characters, up to 20 digits, 4 more and the terminator make 31.
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frame);
    return name;
}

std::optional<uint64_t> PngFolder::frameNumberOf(const std::string& name) {
    constexpr size_t kPrefix = 6, kSuffix = 4;  // "frame-", ".png"
    // At least one digit and at most 19: even nineteen nines stay below 2^64, so the sum in the
    // loop cannot overflow.
    if (name.size() <= kPrefix + kSuffix || name.size() > kPrefix + 19 + kSuffix) return std::nullopt;
    uint64_t frame = 0;
    for (size_t i = kPrefix; i < name.size() - kSuffix; ++i) {
        // Only the digits are tested here. "image-000012.png" gets through as 12 and is refused
        // below, since frameName(12) is "frame-000012.png".
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        frame = frame * 10 + uint64_t(name[i] - '0');
    }
    // Exactly the name frameName() gives, so "frame-1.png" or "frame-0000001.png" are not ours.
    if (frame == 0 || frameName(frame) != name) return std::nullopt;
    return frame;
}

bool PngFolder::place(std::string& error) {
    // Every swap exists before the first move. If frame 3 fails, unplace() calls undo() on all of
    // them, so undo() has to be harmless on a swap that was never placed.
    swaps_.assign(frames_, frontend::FileSwap{});
    for (uint64_t frame = 1; frame <= frames_; ++frame) {
        const std::string name = frameName(frame);
        const std::string to = dir_ + "/" + name;
        struct stat st;
        // A folder of the user's by a frame's name is never swapped out.
        if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = "cannot write " + to + ": a folder has that name (move it away)";
            unplace();
            return false;
        }
        if (!swaps_[frame - 1].place(staging_ + "/" + name, to)) {
            error = frontend::describeWriteError(to, errno);
            unplace();
            return false;
        }
    }
    return true;
}

void PngFolder::unplace() noexcept {
    // Last placed, first undone. The test decrements after comparing, so three swaps are visited
    // as 2, 1, 0 and an empty list is skipped without wrapping.
    for (size_t i = swaps_.size(); i-- > 0;) swaps_[i].undo();
    swaps_.clear();
}

void PngFolder::settle() noexcept {
    for (frontend::FileSwap& swap : swaps_) swap.settle();
    swaps_.clear();
    // What an earlier, longer run left: regular files with our frame names past the last.
    std::vector<std::string> stale;
    if (DIR* listing = ::opendir(dir_.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const auto frame = frameNumberOf(entry->d_name);
            struct stat st;
            const std::string path = dir_ + "/" + entry->d_name;
            // With 100 frames written, frame-000101.png goes and frame-000100.png stays. lstat()
            // does not follow links, so a symbolic link by such a name is left alone.
            if (frame && *frame > frames_ && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                stale.push_back(path);
            }
        }
        ::closedir(listing);
    }
    // Deleted after the listing is closed, so the folder does not change while it is being read.
    for (const std::string& path : stale) ::unlink(path.c_str());
    removeStaging();
    // From here the folder stays: otherwise the destructor's discard() would still try to remove
    // it, and would succeed if it were empty.
    createdDir_ = false;
}

void PngFolder::removeStaging() noexcept {
    if (staging_.empty()) return;
    // Our own hidden folder: the frames written and the old ones swapped out, nothing else.
    if (DIR* listing = ::opendir(staging_.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (frameNumberOf(entry->d_name)) names.push_back(staging_ + "/" + entry->d_name);
        }
        ::closedir(listing);
        for (const std::string& name : names) ::unlink(name.c_str());
    }
    ::rmdir(staging_.c_str());
    // An empty name makes a second call return at once, so discard() after settle() finds nothing
    // to remove.
    staging_.clear();
    if (stagingFd_ >= 0) ::close(stagingFd_);
    stagingFd_ = -1;
}

// The order matters. The old frames swapped out lie in the staging folder, so they must go back
// before removeStaging() deletes what is there, and rmdir() takes the target folder only once it
// is empty.
void PngFolder::discard() {
    unplace();
    removeStaging();
    if (createdDir_) ::rmdir(dir_.c_str());
    createdDir_ = false;
    frames_ = 0;
}

}  // namespace intro_capture
