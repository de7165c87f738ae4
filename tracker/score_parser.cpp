/*
 * Turns the text of a score into a Score, line by line, and stops at the first fault. A line is
 * cut into words that remember their columns, and its first word decides how the rest is read; a
 * leading digit marks a row line. Instrument settings and row lines name no owner, so the parser
 * keeps the open block between lines, and the order of lines matters. Results go straight into the
 * caller's Score, so after a fault it still holds what was read before it.
 */
#include "tracker/score_parser.h"

#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/opl2_registers.h"

namespace tracker {

namespace {

// An effect keyword: its command, its parameter range, and the value added
// to the written number (command 9's actions share one command).
struct EffectKind {
    const char* keyword;
    uint8_t command;
    int lowest;
    int highest;
    int parameterBase;
};

// The keywords that take one number; "timer" and "cmd" have rules of their own in parseCell. A new
// row here needs no other change as long as parameterBase plus highest fits the parameter.
constexpr EffectKind kEffects[] = {
    {"arp", kCommandArpeggio, 0, 127, 0},
    {"up", kCommandSlideUp, 0, 127, 0},
    {"down", kCommandSlideDown, 0, 127, 0},
    {"level", kCommandLevels, 0, 127, 0},
    {"vol", kCommandVolume, 0, 63, 0},
    {"jump", kCommandPositionJump, 0, 127, 0},
    {"break", kCommandPatternBreak, 0, 63, 0},
    {"speed", kCommandSpeedOrTimer, 1, kSpeedCommandMaxSpeed, 0},
    {"porta", kCommandTonePortamento, 0, 127, 0},
    {"ext", kCommandExtended, 0, 127, 0},
    {"amdepth", kCommandExtended, 0, 1, extendedParameter(kExtendedTremoloDepth, 0)},
    {"vibdepth", kCommandExtended, 0, 1, extendedParameter(kExtendedVibratoDepth, 0)},
    {"fadein", kCommandExtended, 0, 9, extendedParameter(kExtendedFadeIn, 0)},
    {"fadeout", kCommandExtended, 0, 9, extendedParameter(kExtendedFadeOut, 0)},
    {"volup", kCommandExtended, 0, 9, extendedParameter(kExtendedVolumeUp, 0)},
    {"voldown", kCommandExtended, 0, 9, extendedParameter(kExtendedVolumeDown, 0)},
};

// A word of a line and the byte of the line it starts at, from 1: a fault in
// it is reported there. A quoted text keeps its opening quote as a mark.
struct Word {
    std::string text;
    int column = 0;

    // C++20 also derives != from this, which the check of the connection words uses.
    bool operator==(const char* other) const { return text == other; }
    // The part from `offset` on (or `length` bytes of it), at its own column.
    Word part(size_t offset, size_t length = std::string::npos) const {
        // For "level=70" at column 10, part(6) is "70" at column 16. An offset equal to the length
        // gives an empty word; a larger one makes substr throw.
        return {text.substr(offset, length), column + int(offset)};
    }
};

// Reliable for words from splitWords: a quote at the start of a word begins a quoted text there,
// so no plain word can start with one.
bool isQuoted(const Word& word) { return !word.text.empty() && word.text[0] == '"'; }

// The module's name fields count bytes, so the limit does too: a character
// outside ASCII takes two to four of them in UTF-8.
std::string tooLong(const std::string& text, unsigned limit) {
    // Begins with the verb, since callers put the subject in front.
    return "is " + std::to_string(text.size()) + " bytes, longer than the " + std::to_string(limit) +
           " a module holds (a character outside ASCII takes 2 to 4 bytes)";
}

std::optional<std::pair<uint8_t, uint8_t>> parseNote(const std::string& word) {
    // Two characters per semitone, so semitone n is at 2 * n. "C#4" matches at n = 1 and gives
    // note 2, octave 4; notes run from 1 to 12. Letters must be capitals, and a natural needs its
    // dash.
    static const char kLetters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (word.size() != 3 || word[2] < '0' || word[2] > '7') return std::nullopt;
    for (uint8_t n = 0; n < 12; ++n) {
        if (word[0] == kLetters[2 * n] && word[1] == kLetters[2 * n + 1]) {
            return std::make_pair(uint8_t(n + 1), uint8_t(word[2] - '0'));
        }
    }
    return std::nullopt;
}

// Reads the score into `score`; every step returns false once it has met
// the first fault, which `fault_` then holds.
class Parser {
public:
    // Good for one text: the line count and the open block are not reset between calls of parse.
    explicit Parser(Score& score) : score_(score) {}

    std::optional<ScoreFault> parse(std::string_view text);

private:
    // Takes the line from line_, so only the column has to come from the word. The constant false
    // lets a caller report and leave in one statement.
    bool fail(const Word& at, const std::string& message) {
        fault_ = ScoreFault{line_, at.column, message};
        return false;
    }
    bool splitWords(std::string_view line, std::vector<Word>& words);
    bool parseLine(const std::vector<Word>& words);
    bool parseOperator(const std::vector<Word>& words, bool carrier);
    bool parseRows(const std::vector<Word>& words);
    bool parseCell(const std::vector<Word>& words, const Word& end, DecodedEvent& cell);
    bool parseRowSpec(const Word& spec, std::vector<int>& rows);
    // `value` may be overwritten even when this returns false, so use it only after true.
    bool number(const Word& word, int lowest, int highest, const char* what, int& value);
    // The instrument the settings below `keyword` belong to; none outside an instrument block.
    ScoreInstrument* currentInstrument(const Word& keyword);

    Score& score_;
    std::optional<ScoreFault> fault_;
    int line_ = 0;
    // The block that settings and row lines belong to. Song, author, pattern and order lines close
    // it; blank and comment lines leave it open.
    enum class Block { none, instrument, track } block_ = Block::none;
    // Meaningful only while block_ is track; parseRows looks the track up by this name.
    std::string currentTrack_;
};

bool Parser::splitWords(std::string_view line, std::vector<Word>& words) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const int column = int(i) + 1;
        // The loop for plain words below does not stop at '#', so this test sees one only where a
        // word would begin.
        if (c == '#') break;  // only at the start of a word: C#4 is a note
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A bar is a word by itself even without spaces around it: "C-4|D-4" gives three words.
        if (c == '|') {
            words.push_back({"|", column});
            ++i;
            continue;
        }
        if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return fail({"\"", column}, "a quoted text has no closing quote");
            // The closing quote is dropped and the opening one kept. Spaces, bars and '#' inside
            // are plain text; there is no escape for a quote.
            words.push_back({"\"" + std::string(line.substr(i + 1, end - i - 1)), column});
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '|') {
            ++end;
        }
        words.push_back({std::string(line.substr(i, end - i)), column});
        i = end;
    }
    return true;
}

std::optional<ScoreFault> Parser::parse(std::string_view score) {
    size_t start = 0;
    // With <=, an empty last line is still visited, and the loop ends because start then becomes
    // size + 1. For "a\n" start goes 0, 2, 3.
    while (start <= score.size()) {
        size_t end = score.find('\n', start);
        if (end == std::string_view::npos) end = score.size();
        // Counted before the line is split, so that faults found in splitWords carry the right
        // number.
        ++line_;
        std::vector<Word> words;
        if (!splitWords(score.substr(start, end - start), words)) return fault_;
        // parseLine reads the first word unchecked, so lines without words must not reach it.
        if (!words.empty() && !parseLine(words)) return fault_;
        start = end + 1;
    }
    return std::nullopt;
}

bool Parser::number(const Word& word, int lowest, int highest, const char* what, int& value) {
    const char* first = word.text.data();
    const char* last = first + word.text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The end check refuses trailing characters, as in "12x". Empty text and a number too large
    // for an int fail through the error code, while "-1" parses and is left to the range check.
    if (error != std::errc() || end != last) {
        return fail(word, std::string(what) + ": \"" + word.text + "\" is not a number");
    }
    if (value < lowest || value > highest) {
        return fail(word, std::string(what) + " " + word.text + " is out of range " + std::to_string(lowest) + ".." +
                              std::to_string(highest));
    }
    return true;
}

ScoreInstrument* Parser::currentInstrument(const Word& keyword) {
    if (block_ != Block::instrument) {
        fail(keyword, "\"" + keyword.text + "\" outside an instrument block");
        return nullptr;
    }
    // There is a last instrument here, because block_ becomes instrument only after one was added.
    // The pointer holds until the next instrument is added.
    return &score_.instruments.back();
}

bool Parser::parseLine(const std::vector<Word>& w) {
    const Word& key = w[0];
    // Words are never empty, so the first character can be read. Because digits are tested first,
    // no keyword may start with one.
    if (key.text[0] >= '0' && key.text[0] <= '9') return parseRows(w);
    if (key == "song" || key == "author") {
        if (w.size() != 2 || !isQuoted(w[1])) return fail(key, key.text + " takes one quoted text");
        const std::string value = w[1].text.substr(1);
        if (value.size() > kNameBytes - 1) return fail(w[1], key.text + " text " + tooLong(value, kNameBytes - 1));
        (key == "song" ? score_.songName : score_.author) = value;
        block_ = Block::none;
    } else if (key == "instrument") {
        if (w.size() != 2) return fail(key, "instrument takes one name");
        if (score_.instruments.size() == kInstrumentCount) return fail(key, "more than 26 instruments");
        for (const auto& i : score_.instruments) {
            if (i.name == w[1].text) return fail(w[1], "instrument \"" + w[1].text + "\" defined twice");
        }
        if (w[1].text.size() > kInstrumentNameBytes - 1) {
            return fail(w[1], "instrument name " + tooLong(w[1].text, kInstrumentNameBytes - 1));
        }
        // Settings that the block leaves out keep what the empty braces give them.
        score_.instruments.push_back({w[1].text, {}});
        block_ = Block::instrument;
    } else if (key == "modulator" || key == "carrier") {
        return parseOperator(w, key == "carrier");
    } else if (key == "feedback") {
        ScoreInstrument* inst = currentInstrument(key);
        if (!inst) return false;
        if (w.size() != 2) return fail(key, "feedback takes one number 0..7");
        int feedback = 0;
        if (!number(w[1], 0, 7, "feedback", feedback)) return false;
        uint8_t& byte = inst->registers[kFeedbackConnection];
        // The connection bit is passed back in, and the connection line does the same for
        // feedback, so the two lines may come in either order.
        byte = opl2::feedbackConnectionByte(uint8_t(feedback), byte & opl2::kAdditive);
    } else if (key == "connection") {
        ScoreInstrument* inst = currentInstrument(key);
        if (!inst) return false;
        if (w.size() != 2 || (w[1] != "fm" && w[1] != "additive")) {
            // Points at the wrong word when there is exactly one, otherwise at the keyword.
            return fail(w.size() == 2 ? w[1] : key, "connection is fm or additive");
        }
        uint8_t& byte = inst->registers[kFeedbackConnection];
        byte = opl2::feedbackConnectionByte(uint8_t(byte >> opl2::kFeedbackShift), w[1] == "additive");
    } else if (key == "bytes") {
        ScoreInstrument* inst = currentInstrument(key);
        if (!inst) return false;
        // Replaces the whole register set: settings written above this line are lost, and settings
        // below it change the new bytes.
        if (w.size() != 1 + kInstrumentRegisterBytes) return fail(key, "bytes takes 11 hex values");
        for (unsigned i = 0; i < kInstrumentRegisterBytes; ++i) {
            const std::string& hex = w[1 + i].text;
            unsigned value = 0;
            const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            // The value check refuses "100", which is 256. A "0x" prefix fails too, since reading
            // stops at the x.
            if (error != std::errc() || end != hex.data() + hex.size() || value > 0xFF) {
                return fail(w[1 + i], "\"" + hex + "\" is not a hex byte");
            }
            inst->registers[i] = uint8_t(value);
        }
    } else if (key == "track") {
        if (w.size() != 2) return fail(key, "track takes one name");
        // Pattern lines use this name for silence, so a track called that could not be reached.
        if (w[1] == "-") return fail(w[1], "\"-\" is the silent track and cannot be defined");
        // Has to come before the line below, where operator[] creates the entry.
        if (score_.tracks.count(w[1].text)) return fail(w[1], "track \"" + w[1].text + "\" defined twice");
        score_.tracks[w[1].text].line = line_;
        currentTrack_ = w[1].text;
        block_ = Block::track;
    } else if (key == "pattern") {
        if (w.size() != 2 + kChannels) {
            return fail(key, "pattern takes a name and nine track names (\"-\" for silence)");
        }
        for (const auto& p : score_.patterns) {
            if (p.first == w[1].text) return fail(w[1], "pattern \"" + w[1].text + "\" defined twice");
        }
        if (score_.patterns.size() == 256) return fail(key, "more than 256 patterns");
        ScorePattern p;
        p.line = line_;
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            // Track names are stored without a lookup, so a pattern may name a track defined
            // further down. Line and columns are kept along with them.
            p.tracks[ch] = w[2 + ch].text;
            p.trackColumns[ch] = w[2 + ch].column;
        }
        score_.patterns.emplace_back(w[1].text, p);
        block_ = Block::none;
    } else if (key == "order") {
        if (w.size() < 2) return fail(key, "order takes one or more pattern names");
        // Appends, so several order lines form one long order. The names are not looked up here.
        for (size_t i = 1; i < w.size(); ++i) score_.order.push_back({w[i].text, line_, w[i].column});
        block_ = Block::none;
    } else {
        return fail(key, "unknown keyword \"" + key.text + "\"");
    }
    return true;
}

// Applies the words from left to right onto the bytes already there. A flag word can only set its
// bit, and a second line for the same operator adds to the first, with later values replacing
// earlier ones.
bool Parser::parseOperator(const std::vector<Word>& w, bool carrier) {
    ScoreInstrument* inst = currentInstrument(w[0]);
    if (!inst) return false;
    // Both operators use the same offsets from their own first byte, so the code below need not
    // know which one it changes.
    uint8_t* r = inst->registers.data() + (carrier ? kCarrierCharacter : kModulatorCharacter);
    uint8_t& character = r[kOperatorCharacter];
    uint8_t& levels = r[kOperatorLevels];
    uint8_t& attackDecay = r[kOperatorAttackDecay];
    uint8_t& sustainRelease = r[kOperatorSustainRelease];
    // A rate byte holds two rates. Decay and release replace the lower one, so the upper one is
    // shifted down and handed back to ratesByte.
    const auto high = [](uint8_t byte) { return uint8_t(byte >> opl2::kHighRateShift); };
    for (size_t i = 1; i < w.size(); ++i) {
        const Word& word = w[i];
        if (word == "tremolo") character |= opl2::kTremolo;
        else if (word == "vibrato") character |= opl2::kVibrato;
        else if (word == "sustained") character |= opl2::kSustainHold;
        else if (word == "ksr") character |= opl2::kKeyScaleRate;
        else {
            const size_t eq = word.text.find('=');
            if (eq == std::string::npos) return fail(word, "\"" + word.text + "\": expected a flag or key=value");
            const std::string k = word.text.substr(0, eq);
            // For "level=" this is an empty word, which number() reports as not a number.
            const Word v = word.part(eq + 1);
            int n = 0;
            const auto value = [&](int highest) { return number(v, 0, highest, k.c_str(), n); };
            if (k == "mult") {
                if (!value(15)) return false;
                // The old multiple has to be cleared first: or-ing 2 onto a 1 would give 3.
                character = uint8_t((character & ~opl2::kMultipleBits) | n);
            } else if (k == "ksl") {
                if (!value(3)) return false;
                levels = opl2::levelsByte(uint8_t(n), levels);
            } else if (k == "level") {
                if (!value(63)) return false;
                levels = opl2::levelsByte(uint8_t(levels >> opl2::kKeyScaleLevelShift), uint8_t(n));
            } else if (k == "attack") {
                if (!value(15)) return false;
                attackDecay = opl2::ratesByte(uint8_t(n), attackDecay);
            } else if (k == "decay") {
                if (!value(15)) return false;
                attackDecay = opl2::ratesByte(high(attackDecay), uint8_t(n));
            } else if (k == "sustain") {
                if (!value(15)) return false;
                sustainRelease = opl2::ratesByte(uint8_t(n), sustainRelease);
            } else if (k == "release") {
                if (!value(15)) return false;
                sustainRelease = opl2::ratesByte(high(sustainRelease), uint8_t(n));
            } else if (k == "wave") {
                if (!value(3)) return false;
                r[kOperatorWaveform] = uint8_t(n);
            } else {
                return fail(word, "unknown operator setting \"" + k + "\"");
            }
        }
    }
    return true;
}

// Expands a list such as "0-12/4,30" to 0, 4, 8, 12, 30, in the order written. Repeated rows stay
// in the list; parseRows finds them when it fills the slots.
bool Parser::parseRowSpec(const Word& spec, std::vector<int>& rows) {
    size_t start = 0;
    // With <=, a trailing comma leaves one more, empty part, which number() refuses.
    while (start <= spec.text.size()) {
        size_t end = spec.text.find(',', start);
        if (end == std::string::npos) end = spec.text.size();
        Word part = spec.part(start, end - start);
        int step = 1;
        if (const size_t slash = part.text.find('/'); slash != std::string::npos) {
            // The lower limit of 1 also keeps the loop over the rows moving.
            if (!number(part.part(slash + 1), 1, 63, "row step", step)) return false;
            // The step is cut off before the dash is looked for, so the numbers of the range end
            // where they should. The start of the part, and so its column, stays.
            part.text.resize(slash);
        }
        int first = 0;
        int last = 0;
        if (const size_t dash = part.text.find('-'); dash != std::string::npos) {
            if (!number(part.part(0, dash), 0, 63, "row", first)) return false;
            if (!number(part.part(dash + 1), 0, 63, "row", last)) return false;
            if (last < first) return fail(part, "row range " + part.text + " runs backwards");
        } else {
            if (!number(part, 0, 63, "row", first)) return false;
            last = first;
        }
        // The last row is included only if a step lands on it: "0-10/4" gives 0, 4, 8. A single
        // row with a step gives just that row.
        for (int r = first; r <= last; r += step) rows.push_back(r);
        start = end + 1;
    }
    return true;
}

// `end` is the word after the cell, or its last word at the line's end: an
// empty cell is reported there.
bool Parser::parseCell(const std::vector<Word>& w, const Word& end, DecodedEvent& cell) {
    // Note, instrument and effect may come in any order, each at most once. What is not given
    // keeps its default.
    cell = DecodedEvent{};
    bool haveNote = false;
    bool haveInstrument = false;
    bool haveEffect = false;
    for (size_t i = 0; i < w.size(); ++i) {
        const Word& word = w[i];
        // "---" counts as the note but leaves note and octave at their defaults, so a cell can be
        // written that holds nothing and still takes up its row.
        if (word == "---" || parseNote(word.text)) {
            if (haveNote) return fail(word, "two notes in one cell");
            haveNote = true;
            if (auto n = parseNote(word.text)) std::tie(cell.note, cell.octave) = *n;
            continue;
        }
        const EffectKind* kind = nullptr;
        // Notes and effect keywords are tried before instruments, so a word that is both is read
        // as the note or effect.
        for (const auto& k : kEffects) {
            if (word == k.keyword) kind = &k;
        }
        if (kind || word == "timer" || word == "cmd") {
            if (haveEffect) return fail(word, "two effects in one cell");
            haveEffect = true;
            if (i + 1 >= w.size()) return fail(word, "\"" + word.text + "\" needs a number");
            if (word == "cmd") {
                if (i + 2 >= w.size()) return fail(word, "cmd needs a command 0..15 and a parameter 0..127");
                int command = 0;
                int parameter = 0;
                if (!number(w[i + 1], 0, kMaxCommand, "command", command)) return false;
                if (!number(w[i + 2], 0, kMaxParameter, "parameter", parameter)) return false;
                cell.command = uint8_t(command);
                cell.parameter = uint8_t(parameter);
                // Skips the two numbers; the loop's own ++i then moves past "cmd".
                i += 2;
            } else if (word == "timer") {
                int rate = 0;
                if (!number(w[i + 1], 0, 127, "timer rate", rate)) return false;
                // "speed" and "timer" share one command, and the parameter tells them apart. Rates
                // from 1 up to the lowest timer rate are refused here, since the speed keyword
                // writes its values from 1 upward.
                if (rate != 0 && rate < kTimerCommandLowestRate) {
                    return fail(w[i + 1], "timer rate is 0 (slowest) or 32..127 ticks per second");
                }
                cell.command = kCommandSpeedOrTimer;
                cell.parameter = uint8_t(rate);
                ++i;
            } else {
                int amount = 0;
                if (!number(w[i + 1], kind->lowest, kind->highest, kind->keyword, amount)) return false;
                cell.command = kind->command;
                // The base is 0 for plain effects, so "vol 40" stores 40; "fadeout 5" stores the
                // base of fadeout plus 5.
                cell.parameter = uint8_t(kind->parameterBase + amount);
                ++i;
            }
            continue;
        }
        uint8_t found = 0;
        for (size_t n = 0; n < score_.instruments.size(); ++n) {
            // Instruments count from 1 in a cell, which leaves 0 to mean no match. Names are
            // unique, so at most one fits.
            if (score_.instruments[n].name == word.text) found = uint8_t(n + 1);
        }
        if (!found) return fail(word, "\"" + word.text + "\" is no note, effect or instrument defined above");
        if (haveInstrument) return fail(word, "two instruments in one cell");
        haveInstrument = true;
        cell.instrument = found;
    }
    if (!haveNote && !haveInstrument && !haveEffect) return fail(end, "an empty cell");
    return true;
}

// Deals the cells out over the listed rows, starting again when they run out: "0-12/4 C-4 | D-4"
// puts C-4 on rows 0 and 8 and D-4 on rows 4 and 12.
bool Parser::parseRows(const std::vector<Word>& w) {
    if (block_ != Block::track) return fail(w[0], "a row line outside a track block");
    ScoreTrack& track = score_.tracks[currentTrack_];
    std::vector<int> rows;
    if (!parseRowSpec(w[0], rows)) return false;
    std::vector<DecodedEvent> cells;
    std::vector<Word> words;
    // Runs one step past the last word, so that the last cell, which has no bar after it, is
    // finished too.
    for (size_t i = 1; i <= w.size(); ++i) {
        if (i == w.size() || w[i] == "|") {
            const Word& end = i == w.size() ? w.back() : w[i];
            if (words.empty()) return fail(end, "an empty cell");
            DecodedEvent cell;
            if (!parseCell(words, end, cell)) return false;
            cells.push_back(cell);
            words.clear();
        } else {
            words.push_back(w[i]);
        }
    }
    if (cells.empty()) return fail(w[0], "a row line without a cell");
    // The surplus cells would otherwise be dropped without a word.
    if (cells.size() > rows.size()) return fail(w[0], "more cells than rows");
    for (size_t i = 0; i < rows.size(); ++i) {
        // parseRowSpec has kept the row within 0..63. A filled slot means the row was given
        // before, by an earlier line or twice in this list, as in "4,4".
        auto& slot = track.rows[rows[i]];
        if (slot) {
            return fail(w[0], "row " + std::to_string(rows[i]) + " of track \"" + currentTrack_ + "\" given twice");
        }
        slot = cells[i % cells.size()];
    }
    return true;
}

}  // namespace

std::optional<ScoreFault> parseScore(std::string_view text, Score& score) {
    // Editors on some systems start a UTF-8 text with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    // The parser is new for each text, but the score is not cleared: names already in it count as
    // defined.
    return Parser(score).parse(text);
}

}  // namespace tracker
