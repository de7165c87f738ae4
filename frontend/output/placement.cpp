#include "frontend/output/placement.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/output/temporary_names.h"

namespace frontend {

namespace {

bool renameWith(const std::string& from, const std::string& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// File systems without renameat2's flags say so with EINVAL.
bool flagsUnsupported() { return errno == EINVAL || errno == ENOSYS; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

bool FileSwap::place(const std::string& from, const std::string& to) {
    from_ = from;
    to_ = to;
    state_ = State::idle;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Nothing there yet: the new file is added, never over one that
        // appeared meanwhile.
        if (renameWith(from, to, RENAME_NOREPLACE)) {
            state_ = State::added;
            return true;
        }
        if (flagsUnsupported()) break;
        if (errno != EEXIST) return false;
        // A folder that took the name meanwhile is the user's: never swapped out.
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (renameWith(from, to, RENAME_EXCHANGE)) {
            state_ = State::swapped;
            return true;
        }
        if (flagsUnsupported()) break;
        if (errno != ENOENT) return false;  // ENOENT: the old one went meanwhile
    }
    // No swapping here: the old file is kept by a second name while the new
    // one takes its place; without hard links it cannot be kept at all.
    if (::access(to.c_str(), F_OK) != 0) {
        if (::rename(from.c_str(), to.c_str()) != 0) return false;
        state_ = State::added;
        return true;
    }
    backup_ = temporaryPathIn(folderOf(to));
    const bool linked = ::link(to.c_str(), backup_.c_str()) == 0;
    if (!linked) backup_.clear();
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int why = errno;
        if (linked) ::unlink(backup_.c_str());
        backup_.clear();
        errno = why;
        return false;
    }
    state_ = linked ? State::linked : State::replaced;
    return true;
}

void FileSwap::undo() noexcept {
    switch (state_) {
    case State::added:
        ::rename(to_.c_str(), from_.c_str());
        break;
    case State::swapped:
        renameWith(from_, to_, RENAME_EXCHANGE);
        break;
    case State::linked:
        ::rename(to_.c_str(), from_.c_str());
        ::rename(backup_.c_str(), to_.c_str());
        break;
    case State::idle:
    case State::replaced:  // the old file could not be kept
        break;
    }
    state_ = State::idle;
    backup_.clear();
}

void FileSwap::settle() noexcept {
    if (state_ == State::swapped) ::unlink(from_.c_str());  // the old file, swapped out
    if (state_ == State::linked) ::unlink(backup_.c_str());
    state_ = State::idle;
    backup_.clear();
}

bool placeAll(const std::vector<Placeable*>& outputs, std::string& error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i]->place(error)) continue;
        while (i-- > 0) outputs[i]->unplace();
        return false;
    }
    for (Placeable* output : outputs) output->settle();
    return true;
}

}  // namespace frontend
