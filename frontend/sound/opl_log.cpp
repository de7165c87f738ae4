/*
 * Turns register-log text into entries and back. next() pulls lines through readLine() until one
 * has fields, checks each field and the sample order, and returns a single entry; parseOplLog()
 * merely loops over it. The reader keeps the line number and the last accepted sample between
 * calls, so errors can name their place and order is checked across the whole log.
 */
#include "frontend/sound/opl_log.h"

#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>

namespace frontend {

namespace {

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void OplLogReader::fail(const std::string& what) const {
    throw OplLogError(source_ + ":" + std::to_string(lineNumber_) + ": " + what);
}

// The next line, without its newline, read no further than the cap.
bool OplLogReader::readLine() {
    line_.clear();
    std::streambuf* in = in_.rdbuf();
    int c = EOF;
    bool any = false;
    while ((c = in->sbumpc()) != EOF && c != '\n') {
        any = true;
        // Checked before the byte is stored, so a line of exactly 1024 bytes, a CR included, still
        // passes and the next byte fails. The number is raised first because fail() reports it and
        // the usual increment below is not reached.
        if (line_.size() == kMaxOplLogLineBytes) {
            ++lineNumber_;
            fail("the line is longer than " + std::to_string(kMaxOplLogLineBytes) +
                 " bytes, the cap for a line of a register log");
        }
        line_.push_back(char(c));
    }
    // A last line without a newline has set `any` and is still returned; only an end with nothing
    // before it stops the reading.
    if (c == EOF && !any) return false;
    ++lineNumber_;
    return true;
}

std::optional<OplLogEntry> OplLogReader::next() {
    while (readLine()) {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        std::vector<std::string> fields = splitFields(line_);
        if (fields.empty()) continue;
        if (fields.size() != 3)
            fail("expected three fields, SAMPLE REG VALUE, but found " + std::to_string(fields.size()));
        uint64_t sample = 0;
        for (char c : fields[0]) {
            if (c < '0' || c > '9') fail("the sample \"" + fields[0] + "\" is not a decimal number");
            // Tested before multiplying, so sample * 10 + 9 cannot wrap around. The bound is a
            // little strict: the six highest 64-bit values are refused too.
            if (sample > (UINT64_MAX - 9) / 10) fail("the sample \"" + fields[0] + "\" is too large");
            sample = sample * 10 + uint64_t(c - '0');
        }
        uint8_t bytes[2];
        const char* names[2] = {"register", "value"};
        for (int k = 0; k < 2; ++k) {
            const std::string& f = fields[size_t(k) + 1];
            if (f.size() != 2 || hexDigit(f[0]) < 0 || hexDigit(f[1]) < 0)
                fail(std::string("the ") + names[k] + " \"" + f + "\" is not exactly two hex digits");
            bytes[k] = uint8_t(hexDigit(f[0]) * 16 + hexDigit(f[1]));
        }
        // Equal samples are accepted: several writes may take effect at one sample, and they keep
        // the order of their lines.
        if (lastSample_ && sample < *lastSample_)
            fail("sample " + std::to_string(sample) + " comes before the previous write's sample " +
                 std::to_string(*lastSample_) + " (samples must not go backwards)");
        lastSample_ = sample;
        return OplLogEntry{sample, bytes[0], bytes[1]};
    }
    if (in_.bad()) throw OplLogError(source_ + ": reading failed after line " + std::to_string(lineNumber_));
    return std::nullopt;
}

std::vector<OplLogEntry> parseOplLog(std::istream& in, const std::string& sourceName) {
    OplLogReader reader(in, sourceName);
    std::vector<OplLogEntry> entries;
    while (auto entry = reader.next()) entries.push_back(*entry);
    return entries;
}

void writeOplLog(std::ostream& out, const std::vector<OplLogEntry>& entries) {
    // The longest line needs 28 bytes: 20 digits, two spaces, four hex digits, the newline and the
    // terminating zero.
    char text[48];
    for (const OplLogEntry& e : entries) {
        std::snprintf(text, sizeof text, "%" PRIu64 " %02X %02X\n", e.sample, e.reg, e.value);
        out << text;
    }
}

}  // namespace frontend
