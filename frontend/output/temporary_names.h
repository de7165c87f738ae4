// The names of the tools' temporaries, and the clean-up of those a killed
// run left behind.
//
// Every temporary is ".intro-tmp-PPPPPPPP-NNNNNNNN": the writer's process id
// and a counter, in hex. Its length is fixed (28 bytes) whatever the output
// is called, so any name the file system takes for an output also works, and
// it sits beside its output so that the last rename stays on one file
// system. While a run lives it holds a lock (flock) on each of its
// temporaries: a later run tells a killed run's leftovers from those of a
// run still at work by that lock, not by a guess.
#pragma once

#include <stddef.h>

#include <string>

namespace frontend {

// "FOLDER/.intro-tmp-...", a name no other temporary of this process has;
// FOLDER empty gives a bare name.
std::string temporaryPathIn(const std::string& folder);

// Whether `name` (a name, not a path) is one temporaryPathIn() gives, and if
// so the process id of the run that made it.
bool isTemporaryName(const std::string& name, long* writerPid = nullptr);

// Takes the run's lock on a temporary it made (a file or a folder).
void holdTemporary(int fd);

// Removes from `folder` what a run that is gone left there: only entries
// named as our temporaries, that no live run holds, whose writer's process
// is not running here and that were last changed before this run began. A
// folder among them goes only if it holds nothing but plain files (a --png
// run's frames). Symlinks are never followed. Returns how many went.
size_t removeStaleTemporaries(const std::string& folder);

}  // namespace frontend
