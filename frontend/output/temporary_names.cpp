/*
 * Makes the names of temporaries and removes those that killed runs left behind. A name carries
 * its writer's pid and a counter, so isTemporaryName() can later recognise it and say who made it.
 * A run marks an entry as in use with a shared lock through holdTemporary().
 * removeStaleTemporaries() lists a folder's matching names and deletes an entry only if its pid is
 * not running, it is older than this run, and an exclusive lock on it can be had.
 */
#include "frontend/output/temporary_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace frontend {

namespace {

constexpr const char kPrefix[] = ".intro-tmp-";
constexpr size_t kPrefixBytes = sizeof kPrefix - 1;
constexpr size_t kHexDigits = 8;
// The prefix has 11 characters, so a name has 11 + 8 + 1 + 8 = 28.
constexpr size_t kNameBytes = kPrefixBytes + kHexDigits + 1 + kHexDigits;

// Atomic, so that threads asking for a name at the same time get different numbers.
std::atomic<unsigned> gCounter{0};

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// When this run began: what a killed run left is older.
const timespec gRunStart = now();

// Strictly older: an entry with exactly the run's start time is not stale.
bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool isHex(const std::string& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Signal 0 sends nothing and only asks whether the process exists; EPERM means it does, under
// another user. Zero and negative numbers would address process groups, hence the first test. A
// pid since reused counts as running, so its leftover stays.
bool processRuns(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Whether a live run holds the entry open with its lock; false also when it
// cannot be opened to ask (then it is left alone by the caller).
enum class Holder { nobody, someone, unknown };

Holder holderOf(int folderFd, const char* name, bool folder, int& fd) {
    // O_NOFOLLOW keeps a symlink from leading elsewhere, and O_NONBLOCK keeps the open from
    // waiting if a FIFO has taken the name. With `nobody`, `fd` is returned open and locked, and
    // the caller closes it.
    fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return Holder::unknown;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Holder::nobody;
    ::close(fd);
    fd = -1;
    return errno == EWOULDBLOCK ? Holder::someone : Holder::unknown;
}

// A staging folder's contents, if they are plain files only.
bool plainFilesIn(int fd, std::vector<std::string>& names) {
    // closedir() closes the descriptor it was given, so it gets a duplicate; the caller still
    // needs its own for the lock and for deleting.
    const int listed = ::dup(fd);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    bool plain = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
            plain = false;
            break;
        }
        names.push_back(name);
    }
    ::closedir(listing);
    return plain;
}

}  // namespace

std::string temporaryPathIn(const std::string& folder) {
    char name[kNameBytes + 1];
    // Process 4660 (0x1234) gets ".intro-tmp-00001234-00000000" as its first name. The mask keeps
    // the pid to eight digits, so the name fills the buffer exactly.
    std::snprintf(name, sizeof name, "%s%08lx-%08x", kPrefix, static_cast<unsigned long>(::getpid()) & 0xFFFFFFFFul,
                  gCounter++);
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isTemporaryName(const std::string& name, long* writerPid) {
    // The length comes first, as the checks after it index into the name without looking.
    if (name.size() != kNameBytes || name.compare(0, kPrefixBytes, kPrefix) != 0) return false;
    if (!isHex(name, kPrefixBytes, kHexDigits) || name[kPrefixBytes + kHexDigits] != '-' ||
        !isHex(name, kPrefixBytes + kHexDigits + 1, kHexDigits)) {
        return false;
    }
    if (writerPid) *writerPid = std::strtol(name.substr(kPrefixBytes, kHexDigits).c_str(), nullptr, 16);
    return true;
}

// The lock lasts as long as the open file behind `fd`, and the kernel drops it when a killed
// process's descriptors close. The entry is held only while `fd` stays open.
void holdTemporary(int fd) {
    // Shared, so that nothing of ours ever waits for it; the sweep asks for
    // it exclusively and without waiting.
    ::flock(fd, LOCK_SH | LOCK_NB);
}

size_t removeStaleTemporaries(const std::string& folder) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    // Names are gathered before anything is deleted, so the listing is not changed while it is
    // read.
    std::vector<std::string> candidates;
    if (DIR* listing = ::fdopendir(::dup(folderFd))) {
        while (const dirent* entry = ::readdir(listing)) {
            if (isTemporaryName(entry->d_name)) candidates.push_back(entry->d_name);
        }
        ::closedir(listing);
    }
    size_t removed = 0;
    for (const std::string& name : candidates) {
        long pid = 0;
        isTemporaryName(name, &pid);
        struct stat st;
        if (processRuns(pid) || ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!(S_ISREG(st.st_mode) || isFolder) || !before(st.st_mtim, gRunStart)) continue;
        int fd;
        if (holderOf(folderFd, name.c_str(), isFolder, fd) != Holder::nobody) continue;
        struct stat opened;
        // Still the entry looked at, not one that took its name meanwhile.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
            std::vector<std::string> inside;
            if (!isFolder) {
                removed += ::unlinkat(folderFd, name.c_str(), 0) == 0;
            } else if (plainFilesIn(fd, inside)) {
                // Emptied first, because AT_REMOVEDIR takes only an empty folder. The folder
                // counts as one removal, whatever was in it.
                for (const std::string& file : inside) ::unlinkat(fd, file.c_str(), 0);
                removed += ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0;
            }
        }
        ::close(fd);
    }
    ::close(folderFd);
    return removed;
}

}  // namespace frontend
