// The OPL2 register-log format, one write per line:
//   SAMPLE REG VALUE
// SAMPLE is the decimal OPL2 sample index at which the write takes effect
// (it is applied just before that sample is generated), REG and VALUE are
// exactly two hex digits each. Samples never go backwards. A line holds at
// most kMaxOplLogLineBytes bytes. intro-capture's --opl-log writes this
// format; opl-render plays it.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace frontend {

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

// Far above the longest line of the format (a 20-digit sample, two fields,
// spacing); a longer one is not a log, and is not read to its end.
constexpr size_t kMaxOplLogLineBytes = 1024;

// A log read a line at a time, so that a log of any length takes the same
// memory. Errors throw OplLogError naming `sourceName`, the line number and
// what is wrong. Empty lines are skipped; a CR before the newline is accepted.
class OplLogReader {
public:
    OplLogReader(std::istream& in, std::string sourceName) : in_(in), source_(std::move(sourceName)) {}
    // The next write, or nothing at the end of the log.
    std::optional<OplLogEntry> next();

private:
    [[noreturn]] void fail(const std::string& what) const;
    bool readLine();

    std::istream& in_;
    std::string source_;
    std::string line_;
    uint64_t lineNumber_ = 0;
    std::optional<uint64_t> lastSample_;
};

// The whole log at once.
std::vector<OplLogEntry> parseOplLog(std::istream& in, const std::string& sourceName);

// Writes entries as "SAMPLE RR VV" lines (hex in capitals).
void writeOplLog(std::ostream& out, const std::vector<OplLogEntry>& entries);

}  // namespace frontend
