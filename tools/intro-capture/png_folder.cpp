/*
 * Stages a run's PNG frames in a temporary folder inside the target and publishes them by rename,
 * so a frame never shows under its final name half written. check() only inspects paths; prepare()
 * then makes the folders, stagedPath() supplies names during the run, and commit() or discard()
 * ends it. A non-empty staging_ marks a staging folder still to be removed, and createdDir_ marks
 * a target that this object made.
 */
#include "tools/intro-capture/png_folder.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/common/output_target.h"

namespace capture {

namespace {

// Trailing slashes go first, so "out/run/" gives "out" and not "out/run". A bare "run" gives "."
// and "/run" gives "/".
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
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            error = tools::describeWriteError(dir, errno);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        error = cannotCreate(dir, errno);
        return false;
    }
    // mkdir makes one level only, so the parent must already be a folder that can be written and
    // searched.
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
    discard();
    dir_ = dir;
    // EEXIST is the ordinary case of a folder already there. createdDir_ then stays false, which
    // keeps discard() from removing a folder the user had.
    if (::mkdir(dir.c_str(), 0777) == 0) {
        createdDir_ = true;
    } else if (errno != EEXIST) {
        error = cannotCreate(dir, errno);
        return false;
    }
    const std::string staging = tools::temporaryPathFor(dir + "/frames");
    if (::mkdir(staging.c_str(), 0777) != 0) {
        error = tools::describeWriteError(dir, errno);
        discard();
        return false;
    }
    // Set only once the folder exists, so discard() never runs remove_all on a path that this
    // object did not make.
    staging_ = staging;
    return true;
}

std::string PngFolder::stagedPath(uint64_t frame) const { return staging_ + "/" + frameName(frame); }

std::string PngFolder::frameName(uint64_t frame) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frame);
    return name;
}

std::optional<uint64_t> PngFolder::frameNumberOf(const std::string& name) {
    constexpr size_t kPrefix = 6, kSuffix = 4;  // "frame-", ".png"
    // At most 19 digits: any such number fits in a uint64_t, so the multiplication below cannot
    // overflow.
    if (name.size() <= kPrefix + kSuffix || name.size() > kPrefix + 19 + kSuffix) return std::nullopt;
    uint64_t frame = 0;
    // Only the digits are read here; the prefix, the suffix and the zero padding are verified by
    // the comparison with frameName() below.
    for (size_t i = kPrefix; i < name.size() - kSuffix; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        frame = frame * 10 + uint64_t(name[i] - '0');
    }
    // Exactly the name frameName() gives, so "frame-1.png" or "frame-0000001.png" are not ours.
    if (frame == 0 || frameName(frame) != name) return std::nullopt;
    return frame;
}

bool PngFolder::commit(std::string& error) {
    // Needs every frame from 1 to frames_ to be staged, since a gap would make rename fail. A file
    // of the same name in the target is replaced.
    for (uint64_t frame = 1; frame <= frames_; ++frame) {
        const std::string to = dir_ + "/" + frameName(frame);
        if (::rename(stagedPath(frame).c_str(), to.c_str()) != 0) {
            error = tools::describeWriteError(to, errno);
            return false;
        }
    }
    // What an earlier, longer run left: regular files with our frame names past the last.
    std::vector<std::string> stale;
    // Paths are gathered first and unlinked after the listing is closed, so the folder does not
    // lose entries while readdir walks it. With frames_ at 300, frame-000301.png goes and
    // frame-000300.png stays; lstat keeps symbolic links out.
    if (DIR* listing = ::opendir(dir_.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const auto frame = frameNumberOf(entry->d_name);
            struct stat st;
            const std::string path = dir_ + "/" + entry->d_name;
            if (frame && *frame > frames_ && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                stale.push_back(path);
            }
        }
        ::closedir(listing);
    }
    for (const std::string& path : stale) ::unlink(path.c_str());
    ::rmdir(staging_.c_str());
    // With both members cleared, the destructor's discard() does nothing and the published folder
    // stays.
    staging_.clear();
    createdDir_ = false;
    return true;
}

void PngFolder::discard() {
    if (!staging_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(staging_, ignored);  // our own hidden folder, nothing else in it
        staging_.clear();
    }
    // Comes after the staging folder is gone, because rmdir takes only an empty folder; for the
    // same reason, files put there by others keep the folder alive.
    if (createdDir_) ::rmdir(dir_.c_str());
    createdDir_ = false;
}

}  // namespace capture
