/*
 * Turns the text of a score into the bytes of a module, and a module into C++ source that embeds
 * it. compileScore runs a Compiler in two passes: parse reads the text line by line into
 * instruments, tracks, patterns and an order, then build lays them out in the file format and has
 * the validator check the result. Patterns and order keep names until build, so they may refer to
 * things defined further down, while a cell may use only instruments defined above it. The first
 * fault ends the work with a ScoreError, usually naming the line.
 */
#include "tools/amdtool/score_compiler.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "music/amd_module.h"
#include "tools/amdtool/module_validator.h"

namespace amdtool {

namespace {

// One row's content before packing. Instrument is the 1-based place in the list of instruments, 0
// for none.
struct Cell {
    uint8_t note = 0;  // 1..12, 0 = none
    uint8_t octave = 0;
    uint8_t instrument = 0;
    uint8_t command = 0;
    uint8_t parameter = 0;
};

struct Track {
    int line = 0;
    // A row without a value is empty and becomes part of a run when the track is packed.
    std::array<std::optional<Cell>, kPatternRows> rows;
};

struct Instrument {
    std::string name;
    // Bytes 0 to 4 belong to the modulator, 5 to 9 to the carrier, and byte 10 holds feedback and
    // connection.
    std::array<uint8_t, kInstrumentRegisterBytes> registers{};
};

// Holds track names as written; build looks them up and uses the line for the message when one is
// not defined.
struct Pattern {
    int line = 0;
    std::array<std::string, kChannels> tracks;
};

// An effect keyword: its command, its parameter range, and the value added
// to the written number (command 9's actions share one command).
struct EffectKind {
    const char* keyword;
    uint8_t command;
    int lowest;
    int highest;
    int parameterBase;
};

// fadeout 4, for example, becomes command 9 with parameter 30 + 4 = 34, the same as ext 34. The
// keywords cmd and timer are missing here because parseCell handles them itself: one takes two
// numbers, the other has a gap in its range.
constexpr EffectKind kEffects[] = {
    {"arp", 0, 0, 127, 0},     {"up", 1, 0, 127, 0},       {"down", 2, 0, 127, 0},
    {"level", 3, 0, 127, 0},   {"vol", 4, 0, 63, 0},       {"jump", 5, 0, 127, 0},
    {"break", 6, 0, 63, 0},    {"speed", 7, 1, 31, 0},     {"porta", 8, 0, 127, 0},
    {"ext", 9, 0, 127, 0},     {"amdepth", 9, 0, 1, 0},    {"vibdepth", 9, 0, 1, 10},
    {"fadein", 9, 0, 9, 20},   {"fadeout", 9, 0, 9, 30},   {"volup", 9, 0, 9, 40},
    {"voldown", 9, 0, 9, 50},
};

// Use one object for one score: parse first, then build, which only reads what parse has gathered.
class Compiler {
public:
    explicit Compiler(std::string sourceName) : source_(std::move(sourceName)) {}

    void parse(std::string_view score);
    std::vector<uint8_t> build() const;

private:
    // Being noreturn, it lets callers go on as if the checked condition held. The line is passed
    // in because build reports lines remembered from parsing, not the current one.
    [[noreturn]] void fail(int line, const std::string& message) const {
        throw ScoreError(source_ + ":" + std::to_string(line) + ": " + message);
    }
    void parseLine(const std::vector<std::string>& words);
    void parseOperator(const std::vector<std::string>& words, bool carrier);
    void parseRows(const std::vector<std::string>& words);
    Cell parseCell(const std::vector<std::string>& words) const;
    std::vector<int> parseRowSpec(const std::string& spec) const;
    int number(const std::string& word, int lowest, int highest, const char* what) const;
    // The reference points into a vector and is good only until the next instrument is added.
    Instrument& currentInstrument(const char* keyword);
    std::vector<uint8_t> packTrack(const Track& track) const;

    std::string source_;
    int line_ = 0;
    std::string songName_;
    std::string author_;
    std::vector<Instrument> instruments_;
    std::map<std::string, Track> tracks_;
    // A vector, since a pattern's place here is its number in the module.
    std::vector<std::pair<std::string, Pattern>> patterns_;
    // Each name is kept with its line, so that build can point at the order line that names an
    // undefined pattern.
    std::vector<std::pair<std::string, int>> order_;
    // The block that following lines belong to. Song, author, pattern and order lines close it, so
    // a row or operator line after them is refused.
    enum class Block { none, instrument, track } block_ = Block::none;
    std::string currentTrack_;
};

// Words never come out empty, which lets parseLine look at the first character without a check. A
// "|" is a word of its own even without blanks around it: C-4|D-4 gives three words.
std::vector<std::string> splitWords(std::string_view line, int lineNumber, const std::string& source) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '#') break;  // only at the start of a word: C#4 is a note
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '|') {
            words.emplace_back("|");
            ++i;
            continue;
        }
        if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                throw ScoreError(source + ":" + std::to_string(lineNumber) + ": a quoted text has no closing quote");
            }
            // The opening quote stays as a mark that the word was quoted, and the closing one is
            // dropped. That is how isQuoted tells "tiny" in quotes from a bare tiny.
            words.emplace_back("\"" + std::string(line.substr(i + 1, end - i - 1)));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '|') {
            ++end;
        }
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

bool isQuoted(const std::string& word) { return !word.empty() && word[0] == '"'; }

std::optional<std::pair<uint8_t, uint8_t>> parseNote(const std::string& word) {
    // Two characters for each semitone, so note n starts at 2 * n. C#4 matches at n = 1 and gives
    // note 2, octave 4. Lower case and flats such as Db4 match nothing.
    static const char kLetters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (word.size() != 3 || word[2] < '0' || word[2] > '7') return std::nullopt;
    for (uint8_t n = 0; n < 12; ++n) {
        if (word[0] == kLetters[2 * n] && word[1] == kLetters[2 * n + 1]) {
            return std::make_pair(uint8_t(n + 1), uint8_t(word[2] - '0'));
        }
    }
    return std::nullopt;
}

void Compiler::parse(std::string_view score) {
    size_t start = 0;
    // With <= a text without a final newline, and even an empty one, still gets its last line
    // read. The loop ends because start then moves to one past the size.
    while (start <= score.size()) {
        size_t end = score.find('\n', start);
        if (end == std::string_view::npos) end = score.size();
        ++line_;
        const auto words = splitWords(score.substr(start, end - start), line_, source_);
        // Blank and comment lines yield no words but have been counted, so line numbers match the
        // editor's.
        if (!words.empty()) parseLine(words);
        start = end + 1;
    }
}

int Compiler::number(const std::string& word, int lowest, int highest, const char* what) const {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so 12x is refused, as are an empty word and a number too
    // large for int. A minus sign does parse, and -1 is then caught by the range check.
    if (error != std::errc() || end != word.data() + word.size()) {
        fail(line_, std::string(what) + ": \"" + word + "\" is not a number");
    }
    if (value < lowest || value > highest) {
        fail(line_, std::string(what) + " " + word + " is out of range " + std::to_string(lowest) + ".." +
                        std::to_string(highest));
    }
    return value;
}

Instrument& Compiler::currentInstrument(const char* keyword) {
    // The instrument block is opened only right after an instrument is added, so back() has an
    // element once this check has passed.
    if (block_ != Block::instrument) fail(line_, std::string("\"") + keyword + "\" outside an instrument block");
    return instruments_.back();
}

void Compiler::parseLine(const std::vector<std::string>& w) {
    const std::string& key = w[0];
    // A leading digit marks a row line, so no keyword may start with one.
    if (key[0] >= '0' && key[0] <= '9') {
        parseRows(w);
        return;
    }
    if (key == "song" || key == "author") {
        if (w.size() != 2 || !isQuoted(w[1])) fail(line_, key + " takes one quoted text");
        const std::string value = w[1].substr(1);
        // Leaves room for the zero byte that ends the text in its field.
        if (value.size() > kNameBytes - 1) fail(line_, key + " text longer than 23 characters");
        (key == "song" ? songName_ : author_) = value;
        block_ = Block::none;
    } else if (key == "instrument") {
        if (w.size() != 2) fail(line_, "instrument takes one name");
        if (instruments_.size() == kInstrumentCount) fail(line_, "more than 26 instruments");
        for (const auto& i : instruments_) {
            if (i.name == w[1]) fail(line_, "instrument \"" + w[1] + "\" defined twice");
        }
        if (w[1].size() > kInstrumentNameBytes - 1) fail(line_, "instrument name longer than 22 characters");
        instruments_.push_back({w[1], {}});
        block_ = Block::instrument;
    } else if (key == "modulator" || key == "carrier") {
        parseOperator(w, key == "carrier");
    } else if (key == "feedback") {
        Instrument& inst = currentInstrument("feedback");
        if (w.size() != 2) fail(line_, "feedback takes one number 0..7");
        // Feedback sits in bits 1 to 3 and connection in bit 0. Each line keeps the other's bits,
        // so they may come in either order: feedback 6 with additive is 12 | 1 = 13.
        inst.registers[10] = uint8_t((inst.registers[10] & 1) | (number(w[1], 0, 7, "feedback") << 1));
    } else if (key == "connection") {
        Instrument& inst = currentInstrument("connection");
        if (w.size() != 2 || (w[1] != "fm" && w[1] != "additive")) fail(line_, "connection is fm or additive");
        inst.registers[10] = uint8_t((inst.registers[10] & 0x0E) | (w[1] == "additive" ? 1 : 0));
    } else if (key == "bytes") {
        Instrument& inst = currentInstrument("bytes");
        // Sets all the registers at once and so overrides operator, feedback and connection lines
        // above it in the block; such lines below it still change single settings.
        if (w.size() != 1 + kInstrumentRegisterBytes) fail(line_, "bytes takes 11 hex values");
        for (unsigned i = 0; i < kInstrumentRegisterBytes; ++i) {
            unsigned value = 0;
            // In base 16 from_chars takes no 0x prefix: it would stop at the x, and the check on
            // the end then refuses the word.
            const auto [end, error] = std::from_chars(w[1 + i].data(), w[1 + i].data() + w[1 + i].size(), value, 16);
            if (error != std::errc() || end != w[1 + i].data() + w[1 + i].size() || value > 0xFF) {
                fail(line_, "\"" + w[1 + i] + "\" is not a hex byte");
            }
            inst.registers[i] = uint8_t(value);
        }
    } else if (key == "track") {
        if (w.size() != 2) fail(line_, "track takes one name");
        if (w[1] == "-") fail(line_, "\"-\" is the silent track and cannot be defined");
        if (tracks_.count(w[1])) fail(line_, "track \"" + w[1] + "\" defined twice");
        // Creates the track, so a track without any row line still exists and packs as silence.
        tracks_[w[1]].line = line_;
        currentTrack_ = w[1];
        block_ = Block::track;
    } else if (key == "pattern") {
        if (w.size() != 2 + kChannels) fail(line_, "pattern takes a name and nine track names (\"-\" for silence)");
        for (const auto& p : patterns_) {
            if (p.first == w[1]) fail(line_, "pattern \"" + w[1] + "\" defined twice");
        }
        // A pattern number is stored in one byte, which holds 0 to 255.
        if (patterns_.size() == 256) fail(line_, "more than 256 patterns");
        Pattern p;
        p.line = line_;
        // The names are not looked up yet, so a pattern may come before its tracks.
        for (unsigned ch = 0; ch < kChannels; ++ch) p.tracks[ch] = w[2 + ch];
        patterns_.emplace_back(w[1], p);
        block_ = Block::none;
    } else if (key == "order") {
        if (w.size() < 2) fail(line_, "order takes one or more pattern names");
        // Several order lines add up to one list, played in the order written.
        for (size_t i = 1; i < w.size(); ++i) order_.emplace_back(w[i], line_);
        block_ = Block::none;
    } else {
        fail(line_, "unknown keyword \"" + key + "\"");
    }
}

void Compiler::parseOperator(const std::vector<std::string>& w, bool carrier) {
    Instrument& inst = currentInstrument(carrier ? "carrier" : "modulator");
    // Both operators use the same five-byte layout; the carrier's starts at byte 5.
    uint8_t* r = inst.registers.data() + (carrier ? 5 : 0);
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& word = w[i];
        // Flags are only ever set, so an earlier bytes line that set one cannot be undone by
        // leaving the word out here.
        if (word == "tremolo") r[0] |= 0x80;
        else if (word == "vibrato") r[0] |= 0x40;
        else if (word == "sustained") r[0] |= 0x20;
        else if (word == "ksr") r[0] |= 0x10;
        else {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) fail(line_, "\"" + word + "\": expected a flag or key=value");
            const std::string k = word.substr(0, eq);
            const std::string v = word.substr(eq + 1);
            // Each setting clears and rewrites just its own bits, so the order within a line does
            // not matter and a later value replaces an earlier one. With tremolo set, mult=1 turns
            // 0x80 into 0x81; ksl=2 and level=16 share a byte as 0x80 | 0x10 = 0x90.
            if (k == "mult") r[0] = uint8_t((r[0] & 0xF0) | number(v, 0, 15, "mult"));
            else if (k == "ksl") r[1] = uint8_t((r[1] & 0x3F) | (number(v, 0, 3, "ksl") << 6));
            else if (k == "level") r[1] = uint8_t((r[1] & 0xC0) | number(v, 0, 63, "level"));
            else if (k == "attack") r[2] = uint8_t((r[2] & 0x0F) | (number(v, 0, 15, "attack") << 4));
            else if (k == "decay") r[2] = uint8_t((r[2] & 0xF0) | number(v, 0, 15, "decay"));
            else if (k == "sustain") r[3] = uint8_t((r[3] & 0x0F) | (number(v, 0, 15, "sustain") << 4));
            else if (k == "release") r[3] = uint8_t((r[3] & 0xF0) | number(v, 0, 15, "release"));
            else if (k == "wave") r[4] = uint8_t(number(v, 0, 3, "wave"));
            else fail(line_, "unknown operator setting \"" + k + "\"");
        }
    }
}

// Lists rows in the order written, repeats included: 00,08-14/2 gives 0, 8, 10, 12, 14. The result
// is never empty, because each part yields at least one row or fails.
std::vector<int> Compiler::parseRowSpec(const std::string& spec) const {
    std::vector<int> rows;
    size_t start = 0;
    // With <= a trailing comma leaves an empty last part, which number() then refuses.
    while (start <= spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string::npos) end = spec.size();
        std::string part = spec.substr(start, end - start);
        int step = 1;
        // The step is cut off first, so that only the row or range is left for the search for a
        // dash. On a single row a step has no effect.
        if (const size_t slash = part.find('/'); slash != std::string::npos) {
            step = number(part.substr(slash + 1), 1, 63, "row step");
            part.resize(slash);
        }
        int first = 0;
        int last = 0;
        if (const size_t dash = part.find('-'); dash != std::string::npos) {
            first = number(part.substr(0, dash), 0, 63, "row");
            last = number(part.substr(dash + 1), 0, 63, "row");
            if (last < first) fail(line_, "row range " + part + " runs backwards");
        } else {
            first = last = number(part, 0, 63, "row");
        }
        for (int r = first; r <= last; r += step) rows.push_back(r);
        start = end + 1;
    }
    return rows;
}

// Note, instrument and effect may come in any order, each at most once. A word is tried as a note
// first, then as an effect and last as an instrument, so an instrument named like an effect cannot
// be picked by its name.
Cell Compiler::parseCell(const std::vector<std::string>& w) const {
    Cell cell;
    bool haveNote = false;
    bool haveInstrument = false;
    bool haveEffect = false;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& word = w[i];
        if (word == "---" || parseNote(word)) {
            if (haveNote) fail(line_, "two notes in one cell");
            haveNote = true;
            // For "---" nothing is parsed and the note stays 0, yet it counts as the cell's note,
            // so a real note beside it is refused.
            if (auto n = parseNote(word)) std::tie(cell.note, cell.octave) = *n;
            continue;
        }
        const EffectKind* kind = nullptr;
        for (const auto& k : kEffects) {
            if (word == k.keyword) kind = &k;
        }
        if (kind || word == "timer" || word == "cmd") {
            if (haveEffect) fail(line_, "two effects in one cell");
            haveEffect = true;
            if (i + 1 >= w.size()) fail(line_, "\"" + word + "\" needs a number");
            if (word == "cmd") {
                if (i + 2 >= w.size()) fail(line_, "cmd needs a command 0..15 and a parameter 0..127");
                cell.command = uint8_t(number(w[i + 1], 0, 15, "command"));
                cell.parameter = uint8_t(number(w[i + 2], 0, 127, "parameter"));
                // Skips the command and its parameter; the loop's own step then moves past the
                // keyword.
                i += 2;
            } else if (word == "timer") {
                const int rate = number(w[i + 1], 0, 127, "timer rate");
                // Timer and speed share command 7, and speed takes the parameters 1 to 31, so a
                // rate in that gap would mean a speed.
                if (rate != 0 && rate < 32) fail(line_, "timer rate is 0 (slowest) or 32..127 ticks per second");
                cell.command = 7;
                cell.parameter = uint8_t(rate);
                ++i;
            } else {
                cell.command = kind->command;
                // The word is neither cmd nor timer here, so kind is set. The range is checked on
                // the written number, before the base is added.
                cell.parameter = uint8_t(kind->parameterBase + number(w[i + 1], kind->lowest, kind->highest, kind->keyword));
                ++i;
            }
            continue;
        }
        uint8_t found = 0;
        // Searches only what has been defined so far, which is why an instrument must stand above
        // its first use.
        for (size_t n = 0; n < instruments_.size(); ++n) {
            if (instruments_[n].name == word) found = uint8_t(n + 1);
        }
        if (!found) fail(line_, "\"" + word + "\" is no note, effect or instrument defined above");
        if (haveInstrument) fail(line_, "two instruments in one cell");
        haveInstrument = true;
        cell.instrument = found;
    }
    if (!haveNote && !haveInstrument && !haveEffect) fail(line_, "an empty cell");
    return cell;
}

void Compiler::parseRows(const std::vector<std::string>& w) {
    if (block_ != Block::track) fail(line_, "a row line outside a track block");
    Track& track = tracks_[currentTrack_];
    const std::vector<int> rows = parseRowSpec(w[0]);
    std::vector<Cell> cells;
    std::vector<std::string> words;
    // Runs one step past the last word, so that the end of the line closes a cell just as "|"
    // does. Two bars in a row, a bar at the end or a row number alone all leave an empty cell and
    // fail.
    for (size_t i = 1; i <= w.size(); ++i) {
        if (i == w.size() || w[i] == "|") {
            if (words.empty()) fail(line_, "an empty cell");
            cells.push_back(parseCell(words));
            words.clear();
        } else {
            words.push_back(w[i]);
        }
    }
    if (cells.empty()) fail(line_, "a row line without a cell");
    if (cells.size() > rows.size()) fail(line_, "more cells than rows");
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& slot = track.rows[rows[i]];
        // Also catches a row repeated within one line, as in 00,00, since the first copy has
        // filled the slot by then.
        if (slot) fail(line_, "row " + std::to_string(rows[i]) + " of track \"" + currentTrack_ + "\" given twice");
        // Cells are dealt out in turn and start over when they run out: three cells on rows 6, 8,
        // 10 and 12 land as first, second, third, first. A single cell fills every row named.
        slot = cells[i % cells.size()];
    }
}

std::vector<uint8_t> Compiler::packTrack(const Track& track) const {
    std::vector<uint8_t> out;
    unsigned emptyRows = 0;
    auto flush = [&] {
        // A run is at most 64 rows, so the count never reaches the flag in bit 7.
        if (emptyRows) out.push_back(uint8_t(kEmptyRunFlag | emptyRows));
        emptyRows = 0;
    };
    for (const auto& row : track.rows) {
        if (!row) {
            ++emptyRows;
            continue;
        }
        // The empty rows before this event must be written first, or the event would land too
        // early.
        flush();
        // The parameter opens the event and is at most 127. Its clear bit 7 is what tells a reader
        // that this is no empty run.
        out.push_back(row->parameter);
        // Instrument numbers need five bits: the low four go here and the fifth into bit 0 of the
        // next byte. B-7 with instrument 26 and cmd 15 127 packs as 0x7F, 0xAF, 0xCF.
        out.push_back(uint8_t(row->command | ((row->instrument & 0x0F) << 4)));
        out.push_back(uint8_t(((row->instrument >> 4) & 1) | (row->octave << 1) | (row->note << 4)));
    }
    // Writes the empty rows at the end, so that the items always add up to 64 rows. A track with
    // no events becomes the single byte 0xC0.
    flush();
    return out;
}

std::vector<uint8_t> Compiler::build() const {
    if (patterns_.empty()) throw ScoreError(source_ + ": the score defines no pattern");
    if (order_.empty()) throw ScoreError(source_ + ": the score has no order line");
    // The entry at this index is the first one too many, so the message names its line even when
    // the order is spread over several.
    if (order_.size() > kOrderListEntries) fail(order_[kOrderListEntries].second, "more than 128 order positions");

    // The zero fill matters: it ends the names, which are copied without a terminator, and leaves
    // unused instrument records blank.
    std::vector<uint8_t> m(kPatternTableOffset, 0);
    // Does not check lengths; the limits enforced in parseLine keep each text inside its field.
    auto putText = [&](size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) m[at + i] = uint8_t(s[i]);
    };
    putText(kSongNameOffset, songName_);
    putText(kAuthorOffset, author_);
    for (size_t i = 0; i < instruments_.size(); ++i) {
        const size_t at = kInstrumentRecordsOffset + i * kInstrumentRecordBytes;
        putText(at, instruments_[i].name);
        for (unsigned b = 0; b < kInstrumentRegisterBytes; ++b) {
            m[at + kInstrumentNameBytes + b] = instruments_[i].registers[b];
        }
    }
    m[kSongLengthOffset] = uint8_t(order_.size());
    // The highest pattern number, not the count. The check above for an empty list keeps this from
    // wrapping.
    m[kHighestPatternOffset] = uint8_t(patterns_.size() - 1);
    for (size_t pos = 0; pos < order_.size(); ++pos) {
        // One past the last pattern stands for "not found".
        size_t found = patterns_.size();
        for (size_t p = 0; p < patterns_.size(); ++p) {
            if (patterns_[p].first == order_[pos].first) found = p;
        }
        if (found == patterns_.size()) fail(order_[pos].second, "order names pattern \"" + order_[pos].first + "\", which is not defined");
        m[kOrderListOffset + pos] = uint8_t(found);
    }
    // Unplayed entries: an end mark, then zeros.
    if (order_.size() < kOrderListEntries) m[kOrderListOffset + order_.size()] = 0xFF;
    for (unsigned i = 0; i < kSignatureBytes; ++i) m[kSignatureOffset + i] = kSignature[i];
    m[kVersionOffset] = kPackedVersion;

    // Tracks with the same bytes share one track number, in order of first use.
    std::vector<std::vector<uint8_t>> packed;
    // Remembers the number of each name already seen, so a track is packed only once however many
    // channels use it.
    std::map<std::string, uint16_t> numberOf;
    auto trackNumber = [&](const std::string& name, int line) -> uint16_t {
        if (auto it = numberOf.find(name); it != numberOf.end()) return it->second;
        std::vector<uint8_t> bytes;
        if (name == "-") {
            // The same byte that packTrack gives for a track without events, so such a track and
            // "-" end up sharing one number.
            bytes = {uint8_t(kEmptyRunFlag | kPatternRows)};
        } else {
            auto it = tracks_.find(name);
            if (it == tracks_.end()) fail(line, "pattern names track \"" + name + "\", which is not defined");
            bytes = packTrack(it->second);
        }
        // The number is the index in packed, so numbers run from 0 without gaps. At most 256
        // patterns of nine channels can ask for one, which fits in 16 bits.
        uint16_t number = 0;
        while (number < packed.size() && packed[number] != bytes) ++number;
        if (number == packed.size()) packed.push_back(bytes);
        numberOf[name] = number;
        return number;
    };
    // Patterns go in order of definition, channel by channel, and this order decides the track
    // numbers. A track that no pattern names gets none and is left out of the module.
    for (const auto& [name, pattern] : patterns_) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const uint16_t number = trackNumber(pattern.tracks[ch], pattern.line);
            // Track numbers are stored low byte first, like the track count and the numbers ahead
            // of each track below.
            m.push_back(uint8_t(number & 0xFF));
            m.push_back(uint8_t(number >> 8));
        }
    }
    m.push_back(uint8_t(packed.size() & 0xFF));
    m.push_back(uint8_t(packed.size() >> 8));
    for (size_t t = 0; t < packed.size(); ++t) {
        m.push_back(uint8_t(t & 0xFF));
        m.push_back(uint8_t(t >> 8));
        m.insert(m.end(), packed[t].begin(), packed[t].end());
    }
    // Checks the finished bytes as a whole. A refusal here carries no line number, as it need not
    // come from a single line.
    if (auto problem = validateModule(m)) {
        throw ScoreError(source_ + ": the compiled module is not playable: " + describeProblem(*problem));
    }
    return m;
}

}  // namespace

std::vector<uint8_t> compileScore(std::string_view score, const std::string& sourceName) {
    // Editors on some systems start a UTF-8 text with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // substr cuts itself to the text's length, so a score shorter than the mark is handled too.
    // Without this step the mark would become part of the first word and make it an unknown
    // keyword.
    if (score.substr(0, kByteOrderMark.size()) == kByteOrderMark) score.remove_prefix(kByteOrderMark.size());
    Compiler compiler(sourceName);
    compiler.parse(score);
    return compiler.build();
}

// Does not check the module; an empty one would declare an array of size 0, which standard C++
// does not allow, so pass at least one byte.
std::string moduleAsCppSource(std::span<const uint8_t> module, const std::string& sourceName) {
    std::ostringstream out;
    out << "// Generated by amdtool build from " << sourceName << ": edit the score, not this file.\n"
        << "#include \"music/embedded_song.h\"\n\n"
        << "namespace {\n"
        << "const uint8_t kSongBytes[" << module.size() << "] = {";
    for (size_t i = 0; i < module.size(); ++i) {
        // Each value prints as five characters, such as 0xAB, with its comma, plus the ending
        // zero, so eight bytes are enough.
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X,", module[i]);
        // Starts a new indented line before every sixteenth value, the first included, and puts a
        // blank before the others.
        out << (i % 16 == 0 ? "\n    " : " ") << byte;
    }
    out << "\n};\n}  // namespace\n\n"
        << "const AmdModule kEmbeddedSong = {kSongBytes, " << module.size() << "};\n";
    return out.str();
}

}  // namespace amdtool
