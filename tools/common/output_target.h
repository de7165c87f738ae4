// Where an output goes, decided and checked before a run writes anything.
// A regular file, new or existing (also the file at the end of a symlink),
// is written through a temporary beside it and renamed over it only when
// complete, so it is either whole or as it was. Standard output ("-"), a FIFO
// and a character device cannot be replaced, only written to: they are
// written straight. Anything else (a folder, a socket, a block device) is
// refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tools {

enum class OutputKind { file, stream };

struct OutputTarget {
    std::string name;  // as the user wrote it, for every message
    OutputKind kind = OutputKind::file;
    // A file: the one to create or replace, symlinks resolved. A stream: what
    // to open, empty for standard output.
    std::string path;
    bool exists = false;  // a file already there, whose permissions the new one keeps
    mode_t mode = 0;
    bool nullDevice = false;  // /dev/null under any name: any number of outputs may go there
    std::string identity;     // equal for two names of one file (see resolveOutputs)

    bool standardOutput() const { return kind == OutputKind::stream && path.empty(); }
};

// Classifies one output named by the user. False, with a one-line message
// naming it, for what cannot be written: a folder, a socket, a block device,
// a folder that is missing or not writable, a closed standard output.
bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error);

struct OutputRequest {
    std::string option;  // "--wav", for messages
    std::string name;
};

// All outputs of one run, checked together: each one writable, no two of
// them the same file (/dev/null excepted), none of them one of `inputs`.
// `targets` follows the order of `outputs`.
bool resolveOutputs(const std::vector<OutputRequest>& outputs, const std::vector<std::string>& inputs,
                    std::vector<OutputTarget>& targets, std::string& error);

// "cannot write NAME: REASON (what to do)".
std::string describeWriteError(const std::string& name, int errorNumber);

// "DIR/.NAME.PID-N.tmpEXT": hidden, in the file's own folder (so the final
// rename stays on one file system), keeping the extension for programs
// that look at it.
std::string temporaryPathFor(const std::string& path);
// Where a temporary for `target` goes: beside a file, in the temporary
// folder ($TMPDIR, else /tmp) for a stream. `suffix` ends the name it is
// made from ("NAME.sound.wav").
std::string temporaryPathFor(const OutputTarget& target, const std::string& suffix);

}  // namespace tools
