#include "tracker/score_parser.h"

#include <charconv>
#include <optional>
#include <tuple>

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

class Parser {
public:
    Parser(std::string sourceName, Score& score) : source_(std::move(sourceName)), score_(score) {}

    void parse(std::string_view text);

private:
    [[noreturn]] void fail(int line, const std::string& message) const { failAtLine(source_, line, message); }
    void parseLine(const std::vector<std::string>& words);
    void parseOperator(const std::vector<std::string>& words, bool carrier);
    void parseRows(const std::vector<std::string>& words);
    DecodedEvent parseCell(const std::vector<std::string>& words) const;
    std::vector<int> parseRowSpec(const std::string& spec) const;
    int number(const std::string& word, int lowest, int highest, const char* what) const;
    ScoreInstrument& currentInstrument(const char* keyword);

    std::string source_;
    Score& score_;
    int line_ = 0;
    enum class Block { none, instrument, track } block_ = Block::none;
    std::string currentTrack_;
};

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
                failAtLine(source, lineNumber, "a quoted text has no closing quote");
            }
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

// The module's name fields count bytes, so the limit does too: a character
// outside ASCII takes two to four of them in UTF-8.
std::string tooLong(const std::string& text, unsigned limit) {
    return "is " + std::to_string(text.size()) + " bytes, longer than the " + std::to_string(limit) +
           " a module holds (a character outside ASCII takes 2 to 4 bytes)";
}

std::optional<std::pair<uint8_t, uint8_t>> parseNote(const std::string& word) {
    static const char kLetters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (word.size() != 3 || word[2] < '0' || word[2] > '7') return std::nullopt;
    for (uint8_t n = 0; n < 12; ++n) {
        if (word[0] == kLetters[2 * n] && word[1] == kLetters[2 * n + 1]) {
            return std::make_pair(uint8_t(n + 1), uint8_t(word[2] - '0'));
        }
    }
    return std::nullopt;
}

void Parser::parse(std::string_view score) {
    size_t start = 0;
    while (start <= score.size()) {
        size_t end = score.find('\n', start);
        if (end == std::string_view::npos) end = score.size();
        ++line_;
        const auto words = splitWords(score.substr(start, end - start), line_, source_);
        if (!words.empty()) parseLine(words);
        start = end + 1;
    }
}

int Parser::number(const std::string& word, int lowest, int highest, const char* what) const {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        fail(line_, std::string(what) + ": \"" + word + "\" is not a number");
    }
    if (value < lowest || value > highest) {
        fail(line_, std::string(what) + " " + word + " is out of range " + std::to_string(lowest) + ".." +
                        std::to_string(highest));
    }
    return value;
}

ScoreInstrument& Parser::currentInstrument(const char* keyword) {
    if (block_ != Block::instrument) fail(line_, std::string("\"") + keyword + "\" outside an instrument block");
    return score_.instruments.back();
}

void Parser::parseLine(const std::vector<std::string>& w) {
    const std::string& key = w[0];
    if (key[0] >= '0' && key[0] <= '9') {
        parseRows(w);
        return;
    }
    if (key == "song" || key == "author") {
        if (w.size() != 2 || !isQuoted(w[1])) fail(line_, key + " takes one quoted text");
        const std::string value = w[1].substr(1);
        if (value.size() > kNameBytes - 1) fail(line_, key + " text " + tooLong(value, kNameBytes - 1));
        (key == "song" ? score_.songName : score_.author) = value;
        block_ = Block::none;
    } else if (key == "instrument") {
        if (w.size() != 2) fail(line_, "instrument takes one name");
        if (score_.instruments.size() == kInstrumentCount) fail(line_, "more than 26 instruments");
        for (const auto& i : score_.instruments) {
            if (i.name == w[1]) fail(line_, "instrument \"" + w[1] + "\" defined twice");
        }
        if (w[1].size() > kInstrumentNameBytes - 1) {
            fail(line_, "instrument name " + tooLong(w[1], kInstrumentNameBytes - 1));
        }
        score_.instruments.push_back({w[1], {}});
        block_ = Block::instrument;
    } else if (key == "modulator" || key == "carrier") {
        parseOperator(w, key == "carrier");
    } else if (key == "feedback") {
        ScoreInstrument& inst = currentInstrument("feedback");
        if (w.size() != 2) fail(line_, "feedback takes one number 0..7");
        uint8_t& byte = inst.registers[kFeedbackConnection];
        byte = opl2::feedbackConnectionByte(uint8_t(number(w[1], 0, 7, "feedback")), byte & opl2::kAdditive);
    } else if (key == "connection") {
        ScoreInstrument& inst = currentInstrument("connection");
        if (w.size() != 2 || (w[1] != "fm" && w[1] != "additive")) fail(line_, "connection is fm or additive");
        uint8_t& byte = inst.registers[kFeedbackConnection];
        byte = opl2::feedbackConnectionByte(uint8_t(byte >> opl2::kFeedbackShift), w[1] == "additive");
    } else if (key == "bytes") {
        ScoreInstrument& inst = currentInstrument("bytes");
        if (w.size() != 1 + kInstrumentRegisterBytes) fail(line_, "bytes takes 11 hex values");
        for (unsigned i = 0; i < kInstrumentRegisterBytes; ++i) {
            unsigned value = 0;
            const auto [end, error] = std::from_chars(w[1 + i].data(), w[1 + i].data() + w[1 + i].size(), value, 16);
            if (error != std::errc() || end != w[1 + i].data() + w[1 + i].size() || value > 0xFF) {
                fail(line_, "\"" + w[1 + i] + "\" is not a hex byte");
            }
            inst.registers[i] = uint8_t(value);
        }
    } else if (key == "track") {
        if (w.size() != 2) fail(line_, "track takes one name");
        if (w[1] == "-") fail(line_, "\"-\" is the silent track and cannot be defined");
        if (score_.tracks.count(w[1])) fail(line_, "track \"" + w[1] + "\" defined twice");
        score_.tracks[w[1]].line = line_;
        currentTrack_ = w[1];
        block_ = Block::track;
    } else if (key == "pattern") {
        if (w.size() != 2 + kChannels) fail(line_, "pattern takes a name and nine track names (\"-\" for silence)");
        for (const auto& p : score_.patterns) {
            if (p.first == w[1]) fail(line_, "pattern \"" + w[1] + "\" defined twice");
        }
        if (score_.patterns.size() == 256) fail(line_, "more than 256 patterns");
        ScorePattern p;
        p.line = line_;
        for (unsigned ch = 0; ch < kChannels; ++ch) p.tracks[ch] = w[2 + ch];
        score_.patterns.emplace_back(w[1], p);
        block_ = Block::none;
    } else if (key == "order") {
        if (w.size() < 2) fail(line_, "order takes one or more pattern names");
        for (size_t i = 1; i < w.size(); ++i) score_.order.emplace_back(w[i], line_);
        block_ = Block::none;
    } else {
        fail(line_, "unknown keyword \"" + key + "\"");
    }
}

void Parser::parseOperator(const std::vector<std::string>& w, bool carrier) {
    ScoreInstrument& inst = currentInstrument(carrier ? "carrier" : "modulator");
    uint8_t* r = inst.registers.data() + (carrier ? kCarrierCharacter : kModulatorCharacter);
    uint8_t& character = r[kOperatorCharacter];
    uint8_t& levels = r[kOperatorLevels];
    uint8_t& attackDecay = r[kOperatorAttackDecay];
    uint8_t& sustainRelease = r[kOperatorSustainRelease];
    const auto high = [](uint8_t byte) { return uint8_t(byte >> opl2::kHighRateShift); };
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& word = w[i];
        if (word == "tremolo") character |= opl2::kTremolo;
        else if (word == "vibrato") character |= opl2::kVibrato;
        else if (word == "sustained") character |= opl2::kSustainHold;
        else if (word == "ksr") character |= opl2::kKeyScaleRate;
        else {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) fail(line_, "\"" + word + "\": expected a flag or key=value");
            const std::string k = word.substr(0, eq);
            const std::string v = word.substr(eq + 1);
            const auto value = [&](int highest) { return uint8_t(number(v, 0, highest, k.c_str())); };
            if (k == "mult") character = uint8_t((character & ~opl2::kMultipleBits) | value(15));
            else if (k == "ksl") levels = opl2::levelsByte(value(3), levels);
            else if (k == "level")
                levels = opl2::levelsByte(uint8_t(levels >> opl2::kKeyScaleLevelShift), value(63));
            else if (k == "attack") attackDecay = opl2::ratesByte(value(15), attackDecay);
            else if (k == "decay") attackDecay = opl2::ratesByte(high(attackDecay), value(15));
            else if (k == "sustain") sustainRelease = opl2::ratesByte(value(15), sustainRelease);
            else if (k == "release") sustainRelease = opl2::ratesByte(high(sustainRelease), value(15));
            else if (k == "wave") r[kOperatorWaveform] = value(3);
            else fail(line_, "unknown operator setting \"" + k + "\"");
        }
    }
}

std::vector<int> Parser::parseRowSpec(const std::string& spec) const {
    std::vector<int> rows;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string::npos) end = spec.size();
        std::string part = spec.substr(start, end - start);
        int step = 1;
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

DecodedEvent Parser::parseCell(const std::vector<std::string>& w) const {
    DecodedEvent cell{};
    bool haveNote = false;
    bool haveInstrument = false;
    bool haveEffect = false;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& word = w[i];
        if (word == "---" || parseNote(word)) {
            if (haveNote) fail(line_, "two notes in one cell");
            haveNote = true;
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
                cell.command = uint8_t(number(w[i + 1], 0, kMaxCommand, "command"));
                cell.parameter = uint8_t(number(w[i + 2], 0, kMaxParameter, "parameter"));
                i += 2;
            } else if (word == "timer") {
                const int rate = number(w[i + 1], 0, 127, "timer rate");
                if (rate != 0 && rate < kTimerCommandLowestRate) {
                    fail(line_, "timer rate is 0 (slowest) or 32..127 ticks per second");
                }
                cell.command = kCommandSpeedOrTimer;
                cell.parameter = uint8_t(rate);
                ++i;
            } else {
                cell.command = kind->command;
                const int amount = number(w[i + 1], kind->lowest, kind->highest, kind->keyword);
                cell.parameter = uint8_t(kind->parameterBase + amount);
                ++i;
            }
            continue;
        }
        uint8_t found = 0;
        for (size_t n = 0; n < score_.instruments.size(); ++n) {
            if (score_.instruments[n].name == word) found = uint8_t(n + 1);
        }
        if (!found) fail(line_, "\"" + word + "\" is no note, effect or instrument defined above");
        if (haveInstrument) fail(line_, "two instruments in one cell");
        haveInstrument = true;
        cell.instrument = found;
    }
    if (!haveNote && !haveInstrument && !haveEffect) fail(line_, "an empty cell");
    return cell;
}

void Parser::parseRows(const std::vector<std::string>& w) {
    if (block_ != Block::track) fail(line_, "a row line outside a track block");
    ScoreTrack& track = score_.tracks[currentTrack_];
    const std::vector<int> rows = parseRowSpec(w[0]);
    std::vector<DecodedEvent> cells;
    std::vector<std::string> words;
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
        if (slot) fail(line_, "row " + std::to_string(rows[i]) + " of track \"" + currentTrack_ + "\" given twice");
        slot = cells[i % cells.size()];
    }
}

}  // namespace

Score parseScore(std::string_view text, const std::string& sourceName) {
    // Editors on some systems start a UTF-8 text with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    Score score;
    Parser(sourceName, score).parse(text);
    return score;
}

}  // namespace tracker
