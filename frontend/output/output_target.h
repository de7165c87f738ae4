// Where an output goes, decided and checked before a run writes anything.
// A regular file, new or existing (also the file at the end of a symlink),
// is written through a temporary beside it and renamed over it only when
// the whole run is complete, so it is either whole or as it was; it keeps
// the old file's mode and, where the process may, its owner. A file the
// user may not write to (write-protected) is refused unless the run is
// told to replace it, as cp refuses it and cp -f replaces it. Standard
// output ("-"), a FIFO and a character device cannot be replaced, only
// written to: they are written straight, as the run goes. Anything else (a
// folder, a socket, a block device) is refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace frontend {

enum class OutputKind { file, stream };

struct OutputTarget {
    std::string name;  // as the user wrote it, for every message
    OutputKind kind = OutputKind::file;
    // A file: the one to create or replace, symlinks resolved. A stream: what
    // to open, empty for standard output.
    std::string path;
    bool exists = false;  // a file already there, whose mode and owner the new one keeps
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool nullDevice = false;  // /dev/null under any name: any number of outputs may go there
    std::string identity;     // equal for two names of one file (see resolveOutputs)

    bool standardOutput() const { return kind == OutputKind::stream && path.empty(); }
};

// What a run may replace.
struct ReplacePolicy {
    bool writeProtected = false;  // --force: also files the user may not write to
};

// Classifies one output named by the user. False, with a one-line message
// naming it, for what cannot be written: a folder, a socket, a block device,
// a folder that is missing or not writable, a closed standard output, a
// write-protected file (unless the policy allows it), another user's file in
// a folder whose sticky bit keeps it from being replaced.
bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error,
                   const ReplacePolicy& policy = {});

struct OutputRequest {
    std::string option;  // "--wav", for messages
    std::string name;
};

// All outputs of one run, checked together: each one writable, no two of
// them the same file (/dev/null excepted), none of them one of `inputs`.
// `targets` follows the order of `outputs`.
// An input named "-" is standard input.
bool resolveOutputs(const std::vector<OutputRequest>& outputs, const std::vector<std::string>& inputs,
                    std::vector<OutputTarget>& targets, std::string& error, const ReplacePolicy& policy = {});

// "cannot write NAME: REASON (what to do)".
std::string describeWriteError(const std::string& name, int errorNumber);

// The folder a temporary for `target` goes in: a file's own folder, the
// temporary folder ($TMPDIR, else /tmp) for a stream.
std::string temporaryFolderFor(const OutputTarget& target);
// A fresh temporary's path there (see temporary_names.h).
std::string temporaryPathFor(const OutputTarget& target);

// Before a run: removes what killed runs left in the folders its outputs'
// temporaries go to (see removeStaleTemporaries).
void removeStaleTemporariesFor(const std::vector<OutputTarget>& targets);

}  // namespace frontend
