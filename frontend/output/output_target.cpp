/*
 * Works out, before a run writes anything, where each output goes and whether it can be written
 * there. resolveOutputs() takes the requests in order, hands each name to resolveOutput() and
 * compares the result with the targets before it and with the inputs. resolveOutput() branches on
 * what the name leads to: standard output, a name not there yet, a FIFO or character device, or a
 * regular file. A refusal comes back as false with a message in `error`, and the target is then
 * only partly filled. The temporary-folder functions at the end read a target's kind and path, so
 * they come after resolving.
 */
#include "frontend/output/output_target.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "frontend/output/temporary_names.h"

namespace frontend {

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit (ELOOP)

// "a/b/" for "a/b/c", "" for "c".
std::string folderOf(const std::string& path) {
    // The slash is kept, so folder and base name joined give the path back, and "/c" yields "/"
    // rather than an empty folder.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inode numbers are unique only within one file system, hence the device number. Names that are
// hard links of one file compare equal too. The leading word keeps these apart from the "path "
// identities of files not yet made.
std::string identityOf(const struct stat& st) {
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Goes by the device number, not the name, so a symlink to /dev/null or standard output redirected
// there counts as well.
bool isNullDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

// Where a chain of symlinks ends, the last one possibly dangling.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        // readlink() fails on what is not a link or does not exist, which ends the chain. It cuts
        // a long result at the buffer size without saying so, so a full buffer may hold only part
        // of a path and is not followed.
        if (n < 0 || size_t(n) == sizeof link) return path;
        const std::string to(link, size_t(n));
        // A relative link counts from the folder the link is in: "out/x" linking to "../y" becomes
        // "out/../y".
        path = to[0] == '/' ? to : folderOf(path) + to;
    }
    return path;
}

// The result is false every time, so that a caller can return it directly.
bool refuse(const std::string& name, const char* what, std::string& error) {
    error = "cannot write " + name + ": it is " + what + " (name a file, a FIFO or - for standard output)";
    return false;
}

// The folder a file is made in must exist and take new entries.
bool checkFolderOf(const std::string& name, const std::string& path, std::string& canonicalFolder,
                   std::string& error) {
    const std::string folder = folderOf(path).empty() ? "." : folderOf(path);
    char resolved[PATH_MAX];
    struct stat st;
    if (!::realpath(folder.c_str(), resolved) || ::stat(resolved, &st) != 0) {
        error = describeWriteError(name, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = describeWriteError(name, ENOTDIR);
        return false;
    }
    // Adding an entry takes write permission on the folder, and reaching it takes search
    // permission. An existing file needs both too, since its replacement is first made as a new
    // entry beside it.
    if (::access(resolved, W_OK | X_OK) != 0) {
        error = describeWriteError(name, errno);
        return false;
    }
    canonicalFolder = resolved;
    return true;
}

// In a sticky folder (/tmp) only the file's owner, the folder's owner and
// root may rename over a file; anyone else would fail at the very end.
bool mayReplaceIn(const std::string& folder, const struct stat& file) {
    struct stat st;
    // Without the sticky bit, write access to the folder is enough. With it, as in /tmp with mode
    // 1777 owned by root, user 1000 may not replace a file of user 1001. A folder that cannot be
    // examined refuses nothing here.
    if (::stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX)) return true;
    const uid_t me = ::geteuid();
    return me == 0 || file.st_uid == me || st.st_uid == me;
}

bool resolveStandardOutput(OutputTarget& target, std::string& error) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0) {
        error = "cannot write -: standard output is closed";
        return false;
    }
    // `path` stays empty, which is how standardOutput() tells this stream from a named one.
    target.kind = OutputKind::stream;
    target.nullDevice = isNullDevice(st);
    target.identity = identityOf(st);
    return true;
}

bool resolveNewFile(const std::string& name, OutputTarget& target, std::string& error) {
    // The links are followed by hand because realpath() needs its last part to exist; the new file
    // is then made where a dangling link points, and the link stays.
    const std::string path = followLinks(name);
    const std::string base = baseNameOf(path);
    if (base.empty() || base == "." || base == "..") {
        error = describeWriteError(name, EISDIR);
        return false;
    }
    std::string folder;
    if (!checkFolderOf(name, path, folder, error)) return false;
    target.kind = OutputKind::file;
    target.path = folder + "/" + base;
    // With no inode yet, the canonical path serves as identity: in /work, "x.wav" and "./x.wav"
    // both give "path /work/x.wav", so two requests for one new file are noticed.
    target.identity = "path " + target.path;
    return true;
}

}  // namespace

bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error, const ReplacePolicy& policy) {
    target = OutputTarget{};
    target.name = name;
    if (name == "-") return resolveStandardOutput(target, error);
    if (!name.empty() && name.back() == '/') {
        error = describeWriteError(name, EISDIR);
        return false;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        // ENOENT covers a new name, a dangling symlink and a missing folder alike; checkFolderOf()
        // tells the last one apart further on.
        if (errno == ENOENT) return resolveNewFile(name, target, error);
        error = describeWriteError(name, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = describeWriteError(name, EISDIR);
        return false;
    }
    if (S_ISSOCK(st.st_mode)) return refuse(name, "a socket", error);
    if (S_ISBLK(st.st_mode)) return refuse(name, "a block device", error);
    target.identity = identityOf(st);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        if (::access(name.c_str(), W_OK) != 0) {
            error = describeWriteError(name, errno);
            return false;
        }
        target.kind = OutputKind::stream;
        target.path = name;
        target.nullDevice = isNullDevice(st);
        return true;
    }
    if (!S_ISREG(st.st_mode)) return refuse(name, "neither a file nor a stream", error);
    char resolved[PATH_MAX];
    // The rename replaces whatever entry it is given, so it must get the file itself: given the
    // symlink, it would put a plain file in the link's place.
    if (!::realpath(name.c_str(), resolved)) {
        error = describeWriteError(name, errno);
        return false;
    }
    std::string folder;
    if (!checkFolderOf(name, resolved, folder, error)) return false;
    // A rename asks only for rights on the folder, so without this test a read-only file would be
    // replaced without a word. AT_EACCESS asks for the effective user, and only EACCES counts as
    // write-protected.
    if (!policy.writeProtected && ::faccessat(AT_FDCWD, resolved, W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        error = "cannot write " + name + ": it is write-protected (mode " + mode +
                "); add --force to replace it, or name another file";
        return false;
    }
    if (!mayReplaceIn(folder, st)) {
        error = "cannot write " + name +
                ": it belongs to another user in a folder that lets only a file's owner replace it (sticky); "
                "name another file";
        return false;
    }
    target.kind = OutputKind::file;
    target.path = resolved;
    target.exists = true;
    target.mode = st.st_mode & 07777;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    return true;
}

bool resolveOutputs(const std::vector<OutputRequest>& outputs, const std::vector<std::string>& inputs,
                    std::vector<OutputTarget>& targets, std::string& error, const ReplacePolicy& policy) {
    targets.clear();
    for (const OutputRequest& request : outputs) {
        if (request.name.empty()) {
            error = request.option + " needs a file name";
            return false;
        }
        OutputTarget target;
        if (!resolveOutput(request.name, target, error, policy)) return false;
        // Each request adds one target before the next is looked at, so targets[i] belongs to
        // outputs[i] and the messages can quote both.
        for (size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].identity != target.identity || target.nullDevice) continue;
            // This also catches a file reached in two ways: with the shell's "> out.wav", an
            // output named - and another named out.wav have the same inode.
            if (target.standardOutput() || targets[i].standardOutput()) {
                error = outputs[i].option + " " + outputs[i].name + " and " + request.option + " " + request.name +
                        " both go to standard output; give one of them a file";
            } else {
                error = outputs[i].option + " " + outputs[i].name + " and " + request.option + " " + request.name +
                        " name the same file; give each output its own";
            }
            return false;
        }
        for (const std::string& input : inputs) {
            struct stat st;
            const bool found = input == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(input.c_str(), &st) == 0;
            // `found` must be tested before identityOf(), as `st` is filled only when the call
            // worked; an input that is not there is no error here. Streams are let through, so one
            // terminal can be both input and output.
            if (target.kind == OutputKind::file && target.exists && found && identityOf(st) == target.identity) {
                error = request.option + " " + request.name + " is the input file " + input +
                        "; name another output";
                return false;
            }
        }
        targets.push_back(target);
    }
    return true;
}

// `errorNumber` has to be the errno of the failed call, taken before another call can change it.
// Errors without a hint below end with the system's own text.
std::string describeWriteError(const std::string& name, int errorNumber) {
    std::string message = "cannot write " + name + ": " + strerror(errorNumber);
    switch (errorNumber) {
    case ENOENT:
        message += " (does its folder exist?)";
        break;
    case ENOTDIR:
        message += " (a part of the path is a file, not a folder)";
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

std::string temporaryFolderFor(const OutputTarget& target) {
    if (target.kind == OutputKind::file) {
        // The same folder means the same file system, which rename() requires. The "." is for a
        // bare file name; a path from resolveOutput() is absolute.
        const std::string folder = folderOf(target.path);
        return folder.empty() ? "." : folder;
    }
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    return folder && *folder ? folder : "/tmp";
}

std::string temporaryPathFor(const OutputTarget& target) { return temporaryPathIn(temporaryFolderFor(target)); }

void removeStaleTemporariesFor(const std::vector<OutputTarget>& targets) {
    // A set, so that several outputs in one folder cause one sweep of it.
    std::set<std::string> folders;
    for (const OutputTarget& target : targets) {
        if (!target.nullDevice) folders.insert(temporaryFolderFor(target));
    }
    for (const std::string& folder : folders) removeStaleTemporaries(folder);
}

}  // namespace frontend
