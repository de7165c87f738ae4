// The OPL2 register-log format, one write per line:
//   SAMPLE REG VALUE
// SAMPLE is the decimal OPL2 sample index at which the write takes effect
// (it is applied just before that sample is generated), REG and VALUE are
// exactly two hex digits each. Samples never go backwards. intro-capture's
// --opl-log writes this format; opl-render plays it.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

struct OplLogEntry {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
    bool operator==(const OplLogEntry&) const = default;
};

class OplLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws OplLogError naming `sourceName`, the line number and what is wrong.
// Empty lines are skipped; a CR before the newline is accepted.
std::vector<OplLogEntry> parseOplLog(std::istream& in, const std::string& sourceName);

// Writes entries as "SAMPLE RR VV" lines (hex in capitals).
void writeOplLog(std::ostream& out, const std::vector<OplLogEntry>& entries);

}  // namespace tools
