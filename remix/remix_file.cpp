/*
 * Reads a remix's text into a title, a message and a compiled song, and writes such a text back
 * out. Parsing is one pass from the top: the first line is checked, then a small state machine
 * takes the title, the message's lines and the line "song", and everything after that goes to the
 * score compiler as it stands. The first fault met ends the pass and comes back as a line, a
 * column and a sentence. Lines count from 1 in the whole file and columns count characters, not
 * bytes, so byte offsets are converted on the way. The message is only collected while its lines
 * are read; its characters and caps are judged when "song" is reached.
 */
#include "remix/remix_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "remix/code_page_437.h"
#include "remix/remix_caps.h"
#include "remix/utf8.h"
#include "tracker/score_compiler.h"

namespace remix {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFormatName = "flame-intro remix ";
constexpr int kFormatVersion = 1;
constexpr char32_t kSpace = ' ';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks here are spaces and tabs only. The result is a slice of the same text, so sizes can be
// subtracted to find where a part stood in its line.
std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimmedStart(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// The line's first word: "title", "message", "song".
std::string_view keywordOf(std::string_view text) {
    // A line that begins with a blank has an empty keyword, so an indented "title" or "song" is
    // refused rather than recognised.
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return text.substr(0, end);
}

std::string codeOf(char32_t c) {
    // Room for "U+", the eight hex digits a 32-bit value can need, and the NUL: 11 bytes at most.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    return code;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Spaces and marks that show nothing: quoted, they would look like a blank.
bool isInvisible(char32_t c) {
    return c == 0x00A0 || c == 0x00AD || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// A character the font lacks, as an error names it: itself where it shows,
// its code always.
std::string fontLacks(char32_t c) {
    std::string name;
    // The tab is a control character too, so it has to be tested before isControl to get its own
    // wording.
    if (c == '\t') {
        name = codeOf(c) + " (a tab)";
    } else if (isControl(c)) {
        name = codeOf(c) + " (a control character)";
    } else if (isInvisible(c)) {
        name = codeOf(c) + " (an invisible character)";
    } else {
        name = "\"";
        appendUtf8(c, name);
        name += "\" (" + codeOf(c) + ")";
    }
    return "the character " + name + " is not in the font (code page 437)";
}

constexpr const char* kNotUtf8 = "these bytes are not UTF-8 text";

// One line of the file: its text without the line break (a CR before the LF
// goes with it), its number, and where the next line starts.
struct Line {
    std::string_view text;
    int number = 0;
    // One past the line break, or one past the end of the file when the line has no break.
    size_t next = 0;
};

// A character of the joined message and where it stands in the file: the
// space that joins a line to the next stands just past the line's end.
struct MessageCharacter {
    char32_t value;
    // False for bytes that did not decode. They are kept in their place so that joinMessage can
    // report them in reading order with the other faults.
    bool valid;
    int line;
    int column;
};

// Holds the reading position of one parse, so an object reads one file once. The file's text is
// not copied: it has to outlive the reader.
class RemixReader {
public:
    explicit RemixReader(std::string_view file) : file_(file) {}

    std::optional<RemixError> read(Remix& remix);

private:
    std::optional<RemixError> error(int line, int column, std::string message) const {
        return RemixError{line, column, std::move(message)};
    }
    bool nextLine(Line& line);
    std::optional<RemixError> readFirstLine(const Line& line) const;
    std::optional<RemixError> readTitle(const Line& line, std::string& title) const;
    void addMessageLine(const Line& line);
    std::optional<RemixError> joinMessage(std::string& message) const;
    std::optional<RemixError> compileSong(const Line& songLine, std::vector<uint8_t>& module) const;

    std::string_view file_;
    // Where the next line starts. The file's size is still a valid start, for an empty last line;
    // size + 1 means no line is left.
    size_t at_ = 0;
    int lineNumber_ = 0;
    std::vector<MessageCharacter> message_;
};

// A text that ends in a line break yields one more, empty line: "a\n" gives "a" with next = 2,
// then "" with next = 3, then false. An empty file gives one empty line, so the first call
// succeeds on any file.
bool RemixReader::nextLine(Line& line) {
    if (at_ > file_.size()) return false;
    size_t end = file_.find('\n', at_);
    const bool broken = end != std::string_view::npos;
    if (!broken) end = file_.size();
    line.text = file_.substr(at_, end - at_);
    // Only a CR directly before a LF is dropped; one at the very end of the file stays in the
    // text.
    if (broken && !line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    line.number = ++lineNumber_;
    line.next = end + 1;
    at_ = line.next;
    return true;
}

std::optional<RemixError> RemixReader::readFirstLine(const Line& line) const {
    const std::string_view text = trimmedEnd(line.text);
    if (text == kFirstLine) return std::nullopt;
    if (text.substr(0, kFormatName.size()) == kFormatName) {
        const std::string_view number = text.substr(kFormatName.size());
        int version = 0;
        const auto [end, fault] = std::from_chars(number.data(), number.data() + number.size(), version);
        // The whole rest of the line has to be a number above 1 to earn this message: "2" does,
        // while "2x", "0" or a number too large for an int falls through to the general error
        // below.
        if (fault == std::errc() && end == number.data() + number.size() && version > kFormatVersion) {
            return error(line.number, int(kFormatName.size()) + 1,
                         "this remix is of version " + std::string(number) +
                             " of the format, newer than this program reads (version 1)");
        }
    }
    return error(line.number, 1, "a remix file starts with the line \"" + std::string(kFirstLine) + "\"");
}

std::optional<RemixError> RemixReader::readTitle(const Line& line, std::string& title) const {
    const std::string_view afterKeyword = line.text.substr(keywordOf(line.text).size());
    const std::string_view text = trimmedEnd(trimmedStart(afterKeyword));
    if (text.empty()) return error(line.number, 1, "the title is empty: it follows \"title\" on its line");
    // The byte where the title's text begins, found from the end because only blanks were cut in
    // front: "title  Abc" has 10 bytes, 3 of them from the A on, so start is 7 and the first
    // column is 8.
    const size_t start = line.text.size() - trimmedStart(afterKeyword).size();
    int column = int(utf8Characters(line.text, start)) + 1;
    // The full length is counted beforehand, since the loop stops at the first character over the
    // cap and the error tells the total.
    size_t characters = utf8Characters(text, text.size());
    for (size_t at = 0; at < text.size(); ++column) {
        const Utf8Character c = decodeUtf8(text, at);
        if (!c.valid) return error(line.number, column, kNotUtf8);
        const std::optional<uint8_t> code = fontCode(c.value);
        if (!code) return error(line.number, column, fontLacks(c.value));
        // Each character adds one byte, so the title's size is the number of characters taken so
        // far, provided it came in empty. Testing before the append puts the column on the first
        // character too many.
        if (title.size() == kTitleMaxCharacters) {
            return error(line.number, column,
                         "the title has " + std::to_string(characters) + " characters; a title may have at most " +
                             std::to_string(kTitleMaxCharacters));
        }
        title += char(*code);
        at += c.bytes;
    }
    return std::nullopt;
}

// Collects without judging: the line's characters from byte 1 on, then the joining space. "|ab"
// adds a at column 2, b at column 3 and a space at column 4; a bare "|" adds just the space. The
// last line gets its space too, and joinMessage relies on that.
void RemixReader::addMessageLine(const Line& line) {
    int column = 2;  // after the |
    for (size_t at = 1; at < line.text.size(); ++column) {
        const Utf8Character c = decodeUtf8(line.text, at);
        message_.push_back({c.value, c.valid, line.number, column});
        at += c.bytes;
    }
    message_.push_back({kSpace, true, line.number, column});
}

// The message's characters in the font's codes, the first fault met reading
// it from its start: a character, a word, the bytes or the spaces over their caps.
std::optional<RemixError> RemixReader::joinMessage(std::string& message) const {
    size_t spaces = 0;
    // Counted over the whole message first, because the loop below stops at the first space over
    // the cap while its error names the total.
    for (const MessageCharacter& c : message_) spaces += c.value == kSpace;
    const size_t totalSpaces = spaces;
    spaces = 0;
    size_t wordStart = std::string::npos;
    for (size_t i = 0; i < message_.size(); ++i) {
        const MessageCharacter& c = message_[i];
        if (!c.valid) return error(c.line, c.column, kNotUtf8);
        const std::optional<uint8_t> code = fontCode(c.value);
        if (!code) return error(c.line, c.column, fontLacks(c.value));
        // Each earlier character has added exactly one byte, so i is also the message's size here,
        // and this character would be the first over the cap.
        if (i == kMessageMaxBytes) {
            return error(c.line, c.column,
                         "the message is " + std::to_string(message_.size()) +
                             " bytes with its spaces; a message may be at most " + std::to_string(kMessageMaxBytes));
        }
        if (c.value != kSpace) {
            if (wordStart == std::string::npos) wordStart = i;
            message += char(*code);
            continue;
        }
        // A word is measured when the space after it arrives. Since each line ends in a space, the
        // last word is measured as well and no check is needed after the loop. A word starting at
        // 5 whose space is at 26 has 21 characters, one too many; the error points at its start
        // and quotes its first 20.
        if (wordStart != std::string::npos && i - wordStart > kWordMaxCharacters) {
            std::string shown;
            for (size_t k = wordStart; k < i && k < wordStart + kWordMaxCharacters; ++k) {
                appendUtf8(message_[k].value, shown);
            }
            return error(message_[wordStart].line, message_[wordStart].column,
                         "the word \"" + shown + "...\" has " + std::to_string(i - wordStart) +
                             " characters; a word may have at most " + std::to_string(kWordMaxCharacters) +
                             ", which fill the screen's width");
        }
        wordStart = std::string::npos;
        // The joining spaces count like typed ones, so a message line costs at least one even when
        // it is empty.
        if (++spaces > kMessageMaxSpaces) {
            return error(c.line, c.column,
                         "the message has " + std::to_string(totalSpaces) +
                             " spaces with the one after each line; a message may have at most " +
                             std::to_string(kMessageMaxSpaces) + " (each ends a beat's word)");
        }
        message += char(*code);
    }
    return std::nullopt;
}

// The text of line `number` (from 1) of `text`.
std::string_view lineOf(std::string_view text, int number) {
    size_t start = 0;
    for (int n = 1; n < number && start <= text.size(); ++n) {
        const size_t end = text.find('\n', start);
        // With no further break, start moves past the end, which stops the loop and makes the
        // result empty. An empty last line, where start equals the size, still counts as a line.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    }
    if (start > text.size()) return {};
    return text.substr(start, text.find('\n', start) - start);
}

std::optional<RemixError> RemixReader::compileSong(const Line& songLine, std::vector<uint8_t>& module) const {
    // When "song" is the last line without a break, next is one past the end, and substr would
    // throw; the clamp turns that into an empty score.
    const std::string_view score = file_.substr(std::min(songLine.next, file_.size()));
    tracker::CompiledScore compiled = tracker::compileScore(score);
    if (compiled.fault) {
        const tracker::ScoreFault& fault = *compiled.fault;
        // A fault without a line of its own is put on the "song" line, with column 0 for no
        // column.
        if (fault.line == 0) return error(songLine.number, 0, "the song: " + fault.message);
        int column = 0;
        // The compiler's column is taken as a byte position from 1, so the characters in the bytes
        // before it are counted to get the column reported.
        if (fault.column > 0) column = int(utf8Characters(lineOf(score, fault.line), size_t(fault.column - 1))) + 1;
        return error(songLine.number + fault.line, column, fault.message);
    }
    if (compiled.module.size() > kModuleMaxBytes) {
        return error(songLine.number, 0,
                     "the song compiles to " + std::to_string(compiled.module.size()) +
                         " bytes; a song may be at most " + std::to_string(kModuleMaxBytes) +
                         ", what the DOS program has room for");
    }
    module = std::move(compiled.module);
    return std::nullopt;
}

// Fills the remix as it goes, so after a fault the title or message may already be set; parseRemix
// clears them.
std::optional<RemixError> RemixReader::read(Remix& remix) {
    Line line;
    nextLine(line);
    if (auto e = readFirstLine(line)) return e;
    enum class Expect { title, message, messageLines } expect = Expect::title;
    while (nextLine(line)) {
        // Blank lines are skipped between the parts and among the message's lines, though they
        // still count as line numbers. An empty line in the message is therefore written as a bare
        // "|".
        if (trimmedStart(line.text).empty()) continue;
        const std::string_view keyword = keywordOf(line.text);
        const std::string_view rest = trimmedStart(line.text.substr(keyword.size()));
        switch (expect) {
        case Expect::title:
            if (keyword != "title") return error(line.number, 1, "the title comes here: a line \"title TEXT\"");
            if (auto e = readTitle(line, remix.title)) return e;
            expect = Expect::message;
            break;
        case Expect::message:
            if (keyword != "message") {
                return error(line.number, 1,
                             "the line \"message\" comes here, then the message's lines, each starting with |");
            }
            if (!trimmedEnd(rest).empty()) {
                // Points at the first character of the stray text: in "message hi" 8 bytes stand
                // before it, so the column is 9.
                return error(line.number, int(utf8Characters(line.text, line.text.size() - rest.size())) + 1,
                             "\"message\" stands alone on its line; the message's lines below it start with |");
            }
            expect = Expect::messageLines;
            break;
        case Expect::messageLines:
            // The text has at least one character here, as blank lines were skipped above. The
            // test comes before the keyword's, so "|song" is message text and does not start the
            // song.
            if (line.text[0] == '|') {
                addMessageLine(line);
                break;
            }
            if (keyword != "song") {
                return error(line.number, 1,
                             "a line of the message starts with |; the line \"song\" starts the song");
            }
            if (!trimmedEnd(rest).empty()) {
                return error(line.number, int(utf8Characters(line.text, line.text.size() - rest.size())) + 1,
                             "\"song\" stands alone on its line; the score below it names the song "
                             "(song \"NAME\")");
            }
            if (auto e = joinMessage(remix.message)) return e;
            // Reading by lines ends here: the compiler takes the rest of the file whole, and blank
            // lines or lines starting with "|" in it are its to judge.
            return compileSong(line, remix.module);
        }
    }
    // The lines ran out before "song". The state tells which part was still awaited, and the text
    // names that part with those that would follow it.
    const char* missing = expect == Expect::title ? "its title (\"title TEXT\"), its message and its song"
                          : expect == Expect::message
                              ? "its message (\"message\", then lines starting with |) and its song"
                              : "its song (the line \"song\", then the score)";
    return error(lineNumber_, 0, std::string("the remix ends without ") + missing);
}

}  // namespace

std::string describeRemixError(const RemixError& error, const std::string& sourceName) {
    std::string where = sourceName;
    if (error.line > 0) where += ":" + std::to_string(error.line);
    if (error.line > 0 && error.column > 0) where += ":" + std::to_string(error.column);
    return where + ": " + error.message;
}

ParsedRemix parseRemix(std::string_view file) {
    ParsedRemix parsed;
    // Measured before the byte order mark is removed, so the mark's three bytes count towards the
    // cap.
    if (file.size() > kFileMaxBytes) {
        parsed.error = RemixError{0, 0,
                                  "the remix is " + std::to_string(file.size()) +
                                      " bytes; a remix file may be at most " + std::to_string(kFileMaxBytes) +
                                      " (64 KiB)"};
        return parsed;
    }
    if (file.substr(0, kByteOrderMark.size()) == kByteOrderMark) file.remove_prefix(kByteOrderMark.size());
    parsed.error = RemixReader(file).read(parsed.remix);
    // A caller that gets an error finds an empty remix, not the parts read before the fault.
    if (parsed.error) parsed.remix = Remix{};
    return parsed;
}

// The title and the message lines come in as font codes and are turned into UTF-8; the score is
// appended unchanged. No cap is checked here. Reading the text back puts a space after each
// message line, so the lines are passed without that one.
std::string formatRemix(std::string_view title, const std::vector<std::string>& messageLines,
                        std::string_view score) {
    std::string file = std::string(kFirstLine) + "\ntitle " + utf8OfFontText(title) + "\nmessage\n";
    for (const std::string& line : messageLines) file += "|" + utf8OfFontText(line) + "\n";
    file += "song\n";
    file += score;
    return file;
}

}  // namespace remix
