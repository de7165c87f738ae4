/*
 * Turns a parsed score into module bytes: a zeroed header filled in by offset, then the pattern
 * table, the track count and the tracks appended behind it. Writing the pattern table is what
 * collects the tracks: a name met there is packed and given a number by the pool, so the count and
 * the track data can only follow once the patterns are done. The first fault ends the work, and
 * the finished bytes still have to pass validateModule.
 */
#include "tracker/module_layout.h"

#include <map>
#include <optional>

#include "tracker/module_validator.h"
#include "tracker/track_pool.h"

namespace tracker {

namespace {

// Rows not given become empty runs.
std::vector<uint8_t> packTrack(const ScoreTrack& track) {
    std::vector<uint8_t> out;
    uint8_t emptyRows = 0;
    // Joins the empty rows met so far into one run. With events in rows 0 and 4 only, the track
    // becomes event, run of 3, event, run of 59: 1 + 3 + 1 + 59 = 64 rows.
    auto flush = [&] {
        if (emptyRows) out.push_back(emptyRunByte(emptyRows));
        emptyRows = 0;
    };
    for (const auto& row : track.rows) {
        if (!row) {
            ++emptyRows;
            continue;
        }
        flush();
        uint8_t event[kEventBytes];
        encodeEvent(*row, event);
        out.insert(out.end(), event, event + kEventBytes);
    }
    // Trailing empty rows must be written too, or the items would not add up to a full pattern and
    // a reader would run on into the next track.
    flush();
    return out;
}

// Every step returns false once it has met the first fault, which `fault_` then holds.
class Layout {
public:
    Layout(const Score& score, std::vector<uint8_t>& module) : score_(score), m_(module) {}

    std::optional<ScoreFault> build();

private:
    bool fail(int line, int column, const std::string& message) {
        fault_ = ScoreFault{line, column, message};
        return false;
    }
    void putHeader();
    bool putOrderList();
    bool trackNumber(const std::string& name, const std::string& pattern, int line, int column, uint16_t& number);
    // Low byte first: 0x0102 is stored as 02 01.
    void putWord(size_t value) {
        m_.push_back(uint8_t(value & 0xFF));
        m_.push_back(uint8_t(value >> 8));
    }
    // Overwrites bytes already there, so the text must fit its field; after a shorter one the
    // header's zeros remain and end it.
    void putText(size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) m_[at + i] = uint8_t(s[i]);
    }

    const Score& score_;
    std::vector<uint8_t>& m_;
    std::optional<ScoreFault> fault_;
    TrackPool pool_;
    // Names already numbered, so a track used by several patterns is looked up and packed once.
    std::map<std::string, uint16_t> numberOfName_;
};

void Layout::putHeader() {
    putText(kSongNameOffset, score_.songName);
    putText(kAuthorOffset, score_.author);
    for (size_t i = 0; i < score_.instruments.size(); ++i) {
        const uint8_t instrument = uint8_t(i + 1);
        putText(instrumentRecordOffset(instrument), score_.instruments[i].name);
        const auto& registers = score_.instruments[i].registers;
        std::copy(registers.begin(), registers.end(), m_.begin() + instrumentRegistersOffset(instrument));
    }
    m_[kSongLengthOffset] = uint8_t(score_.order.size());
    // Cannot wrap below zero: build() has already turned away a score with no patterns.
    m_[kHighestPatternOffset] = uint8_t(score_.patterns.size() - 1);
}

bool Layout::putOrderList() {
    const auto& patterns = score_.patterns;
    for (size_t pos = 0; pos < score_.order.size(); ++pos) {
        const ScoreOrderEntry& entry = score_.order[pos];
        size_t found = patterns.size();
        for (size_t p = 0; p < patterns.size(); ++p) {
            if (patterns[p].first == entry.pattern) found = p;
        }
        if (found == patterns.size()) {
            return fail(entry.line, entry.column,
                        "order names pattern \"" + entry.pattern + "\", which is not defined");
        }
        m_[kOrderListOffset + pos] = uint8_t(found);
    }
    // Unplayed entries: an end mark, then zeros.
    if (score_.order.size() < kOrderListEntries) m_[kOrderListOffset + score_.order.size()] = 0xFF;
    return true;
}

bool Layout::trackNumber(const std::string& name, const std::string& pattern, int line, int column,
                         uint16_t& number) {
    if (auto it = numberOfName_.find(name); it != numberOfName_.end()) {
        number = it->second;
        return true;
    }
    std::vector<uint8_t> bytes;
    if (name == "-") {
        // One run over the whole pattern, the same bytes packTrack gives for a track without
        // events.
        bytes = {emptyRunByte(kPatternRows)};
    } else {
        auto it = score_.tracks.find(name);
        if (it == score_.tracks.end()) {
            return fail(line, column, "pattern names track \"" + name + "\", which is not defined");
        }
        bytes = packTrack(it->second);
    }
    // Names whose tracks pack to equal bytes share a number. build() writes a track's index in the
    // pool as its number, so the two must agree.
    number = pool_.numberOf(bytes);
    if (number >= kTrackNumbers) {
        return fail(line, column,
                    "pattern \"" + pattern + "\" brings in a track (\"" + name + "\") past the " +
                        std::to_string(kTrackNumbers) +
                        " distinct tracks a module can hold (tracks with the same rows count once)");
    }
    numberOfName_[name] = number;
    return true;
}

std::optional<ScoreFault> Layout::build() {
    if (score_.patterns.empty()) return ScoreFault{0, 0, "the score defines no pattern"};
    if (score_.order.empty()) return ScoreFault{0, 0, "the score has no order line"};
    if (score_.order.size() > kOrderListEntries) {
        const ScoreOrderEntry& first = score_.order[kOrderListEntries];
        return ScoreFault{first.line, first.column, "more than 128 order positions"};
    }
    // The steps below index into these bytes, so the header must have its full size before they
    // run.
    m_.assign(kPatternTableOffset, 0);
    putHeader();
    if (!putOrderList()) return fault_;
    std::copy(std::begin(kSignature), std::end(kSignature), m_.begin() + kSignatureOffset);
    m_[kVersionOffset] = kPackedVersion;

    for (const auto& [name, pattern] : score_.patterns) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            uint16_t number = 0;
            if (!trackNumber(pattern.tracks[ch], name, pattern.line, pattern.trackColumns[ch], number))
                return fault_;
            putWord(number);
        }
    }
    const auto& tracks = pool_.tracks();
    putWord(tracks.size());
    // The pool holds only tracks that some pattern names, so a track the score defines but does
    // not use takes no space.
    for (size_t t = 0; t < tracks.size(); ++t) {
        putWord(t);
        m_.insert(m_.end(), tracks[t].begin(), tracks[t].end());
    }
    if (auto problem = validateModule(m_)) {
        return ScoreFault{0, 0, "the compiled module is not playable: " + describeProblem(*problem)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ScoreFault> layOutModule(const Score& score, std::vector<uint8_t>& module) {
    std::optional<ScoreFault> fault = Layout(score, module).build();
    // The layout writes straight into `module`, so a fault can leave part of it there.
    if (fault) module.clear();
    return fault;
}

}  // namespace tracker
