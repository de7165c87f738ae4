// A remix's DOS release: the program of the remix template with the remix's
// block written into it, and the archive of the template's files with the
// remix's title written in (the template: platform/dos's release step).
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "remix/remix_file.h"

namespace amdtool {

struct ReleaseFile {
    std::string name;  // the DOS name, as in the archive
    std::vector<uint8_t> bytes;
};

// The template's files, in the archive's order (the program first), each
// at most 64 KiB. Throws frontend::FileError naming what is missing.
std::vector<ReleaseFile> readRemixTemplate(const std::string& folder, const std::vector<std::string>& names);

// A copy of `program` with the remix's block in place of the one it has:
// found by its marker, which must stand exactly once, at the capacity its
// header gives. Throws std::runtime_error saying what does not fit.
std::vector<uint8_t> programWithRemix(const ReleaseFile& program, const remix::Remix& remix);

// The template's files for one remix: the program with its block, and
// every @TITLE@ of the texts replaced by the title (code page 437 bytes).
std::vector<ReleaseFile> remixRelease(const std::vector<ReleaseFile>& files, const remix::Remix& remix);

// A ZIP that PKUNZIP 2.04g reads: deflated, MS-DOS names and attributes, no
// extra fields, every entry dated `when` (local time).
std::vector<uint8_t> zipForDos(const std::vector<ReleaseFile>& files, time_t when);

}  // namespace amdtool
