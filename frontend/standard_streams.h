// Descriptors 0, 1 and 2 as every program of ours expects them.
//
// A program started with one of them closed (`2>&-`) would otherwise hand
// that number to the first file it opens, and its messages would land in
// that file, or in the X server's connection. Each program's main() calls
// openMissingStandardStreams() first; a closed stream then swallows what
// is written to it and the outputs stay whole.
#pragma once

#include <string>

namespace frontend {

// Opens /dev/null on each of descriptors 0 to 2 that is closed. Ends the
// process with status 1 if that cannot be done.
void openMissingStandardStreams();

// Writes `text` to `fd` only if that cannot make the caller wait (a pipe
// nobody empties, a stopped terminal): the live show never blocks on a
// message. False when the text was dropped or failed.
bool writeWithoutWaiting(int fd, const std::string& text);

}  // namespace frontend
