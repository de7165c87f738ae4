// The programs' remixes as a user gives them: intro-capture --remix plays the
// default remix as today's show, from a file, standard input or a link; a bad
// remix gets its one line from intro, intro-capture and amdtool remix, exit
// status 2, nothing written; amdtool remix's release outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "remix/share_link_zlib.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Result = test_support::RunResult;
using test_support::slurp;

constexpr const char* kPage = "https://example.org/flame/index.html";
// The DOS program and its remix template are built (INTRO_BUILD_DOS).
const bool kWithDos = std::string(INTRO_DOS_COM) != "";

class RemixCli : public ::testing::Test {
protected:
    Result run(const std::string& command) const {
        return test_support::runShell("cd '" + dir_ + "' && " + command, dir_);
    }
    std::string path(const std::string& name) const { return scratch_.file(name); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::ScratchDir scratch_{"remix-cli"};
    const std::string dir_ = scratch_.path().string();
    const std::string defaultRemix_ = slurp(INTRO_DEFAULT_REMIX);
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The line of the remix that `text` starts on, from 1.
int lineOf(const std::string& remix, const std::string& text) {
    return 1 + int(std::count(remix.begin(), remix.begin() + std::ptrdiff_t(remix.find(text)), '\n'));
}

// A song of 81 different tracks of 64 notes each: some 13 KB compiled.
std::string oversizedSong() {
    static const char* const kNotes[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    std::string score =
        "instrument piano\n"
        "  modulator mult=1 level=16 attack=15 decay=4 sustain=6 release=5\n"
        "  carrier   mult=1 level=0 attack=15 decay=3 sustain=5 release=5\n"
        "  feedback 4\n  connection fm\n";
    for (int t = 0; t < 81; ++t) {
        score += "track t" + std::to_string(t) + "\n  00-63";
        for (int row = 0; row < 64; ++row) {
            score += std::string(row ? " |" : "") + " " + kNotes[(row + t) % 12] + std::to_string(2 + (t / 12) % 5) +
                     " piano";
        }
        score += "\n";
    }
    for (int p = 0; p < 9; ++p) {
        score += "pattern p" + std::to_string(p);
        for (int c = 0; c < 9; ++c) score += " t" + std::to_string(9 * p + c);
        score += "\norder p" + std::to_string(p) + "\n";
    }
    return score;
}

TEST_F(RemixCli, TheDefaultRemixPlaysTodaysShowFromAFileStandardInputOrALink) {
    ASSERT_FALSE(defaultRemix_.empty());
    write("default.remix", defaultRemix_);
    const std::string link = remix::encodeShareLink(defaultRemix_, kPage);
    const std::string outputs = " --frames 40 --raw r.raw --wav a.wav --opl-log o.log";
    const std::vector<std::string> files{"r.raw", "a.wav", "o.log"};
    ASSERT_EQ(run(std::string("'") + INTRO_CAPTURE_EXE + "'" + outputs).status, 0);
    for (const std::string& name : files) fs::rename(path(name), path(name + ".today"));
    for (const std::string& remix :
         {std::string("default.remix"), std::string("- < default.remix"), "'" + link + "'"}) {
        SCOPED_TRACE(remix.substr(0, 40));
        const Result r = run(std::string("'") + INTRO_CAPTURE_EXE + "' --remix " + remix + outputs);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& name : files) {
            const std::string today = slurp(path(name + ".today"));
            EXPECT_FALSE(today.empty()) << name;
            EXPECT_TRUE(slurp(path(name)) == today) << name << " differs from today's show";
        }
    }
}

TEST_F(RemixCli, BadRemixesAreRefusedWithTheirLineAndNothingIsWritten) {
    const std::string d = defaultRemix_;
    ASSERT_FALSE(d.empty());
    const std::string badScore = replaced(d, "connection fm", "connection fx");
    const std::string link = remix::encodeShareLink(d, kPage);
    struct Case {
        const char* what;
        std::string remix;     // written to bad.remix
        std::string argument;  // what --remix is given
        std::string where;     // the start of the line after the program's name
        std::string says;
    } cases[] = {
        {"a title over its cap", replaced(d, "title Cinder", "title " + std::string(41, 'x')), "bad.remix",
         "bad.remix:2:47: ", "the title has 41 characters; a title may have at most 40"},
        {"a message over its bytes",
         replaced(d, "| hello", "| " + repeated(std::string(19, 'w') + " ", 200) + "hello"), "bad.remix",
         "bad.remix:4:", "a message may be at most 3999"},
        {"a message over its spaces", replaced(d, "| hello", "| " + repeated("a ", 1000) + "hello"), "bad.remix",
         "bad.remix:4:", "a message may have at most 999"},
        {"a word over its cap", replaced(d, "| hello", "| " + std::string(21, 'a') + " hello"), "bad.remix",
         "bad.remix:4:3: ", "has 21 characters; a word may have at most 20"},
        {"a character the font lacks", replaced(d, "| hello", "| \xF0\x9F\x94\xA5 hello"), "bad.remix",
         "bad.remix:4:3: ", "the character \"\xF0\x9F\x94\xA5\" (U+1F525) is not in the font (code page 437)"},
        {"a score error", badScore, "bad.remix",
         "bad.remix:" + std::to_string(lineOf(badScore, "connection fx")) + ":14: ", "connection is fm or additive"},
        {"a song over its cap", d.substr(0, d.find("\nsong\n") + 6) + oversizedSong(), "bad.remix",
         "bad.remix:", "a song may be at most 7680"},
        {"a file over its cap", "flame-intro remix 1\n" + std::string(64 * 1024, '#'), "bad.remix", "bad.remix ",
         "is over 64 KiB, the cap for a remix file"},
        {"a later version", replaced(d, "flame-intro remix 1", "flame-intro remix 2"), "bad.remix",
         "bad.remix:1:19: ", "this remix is of version 2 of the format"},
        {"a truncated link", "", "'" + link.substr(0, link.size() / 2) + "'", "the link is cut short", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& command :
             {std::string("'") + INTRO_CAPTURE_EXE + "' --frames 2 --raw r.raw --wav a.wav --remix ",
              std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + INTRO_EXE + "' --mute --remix ",
              std::string("'") + AMDTOOL_EXE + "' remix --module s.amd " +
                  (kWithDos ? "-o r.zip --com R.COM " : "")}) {
            const std::string program = fs::path(command.substr(0, command.find("' "))).filename().string();
            SCOPED_TRACE(program);
            for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
            if (!c.remix.empty()) write("bad.remix", c.remix);
            const Result r = run(command + c.argument);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(program + ": " + c.where, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(listing(),
                      c.remix.empty() ? std::vector<std::string>{} : std::vector<std::string>{"bad.remix"});
        }
    }
}

// The build's FLAME.COM is the default remix's block at full capacity: the
// same remix written into the template's program gives it back byte for
// byte, and its song is the build's own module.
TEST_F(RemixCli, AmdtoolRemixOfTheDefaultRemixIsTheBuildsProgramAndSong) {
    write("default.remix", defaultRemix_);
    const bool dos = kWithDos;
    const Result r = run(std::string("'") + AMDTOOL_EXE + "' remix default.remix --module s.amd" +
                         (dos ? " -o r.zip --com R.COM" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(path("s.amd")) == slurp(INTRO_SONG_MODULE));
    if (!dos) GTEST_SKIP() << "built without the DOS program";
    const std::string program = slurp(path("R.COM"));
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program == slurp(INTRO_DOS_COM));
    // The archive's program is the same file.
    const Result unzipped = run(
        "/usr/bin/python3 -c 'import sys, zipfile; "
        "sys.stdout.buffer.write(zipfile.ZipFile(\"r.zip\").read(\"FLAME.COM\"))' > Z.COM");
    ASSERT_EQ(unzipped.status, 0) << unzipped.err;
    EXPECT_TRUE(slurp(path("Z.COM")) == program);
}

// A template folder that is missing or whose program is no remix's: the
// reason, exit 1, nothing written; and no output may replace the template.
TEST_F(RemixCli, AmdtoolRemixRefusesATemplateItCannotWriteInto) {
    if (!kWithDos) GTEST_SKIP() << "built without the DOS program";
    write("default.remix", defaultRemix_);
    const std::string program = slurp(std::string(INTRO_DOS_REMIX_TEMPLATE_DIR) + "/FLAME.COM");
    ASSERT_FALSE(program.empty());
    struct Case {
        const char* what;
        std::string program;  // the template's FLAME.COM; empty: no template at all
        const char* says;
    } cases[] = {
        {"no template", "", "cannot open tpl/FLAME.COM"},
        {"no block", std::string(1000, '\x90'), "holds 0 show content blocks, not one"},
        {"two blocks", program + program, "holds 2 show content blocks, not one"},
        {"a block cut short", program.substr(0, program.find("FLAMEMIX") + 100),
         "claims more room than the program has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("tpl"));
        fs::remove(path("r.zip"));
        if (!c.program.empty()) {
            fs::copy(INTRO_DOS_REMIX_TEMPLATE_DIR, path("tpl"));
            write("tpl/FLAME.COM", c.program);
        }
        const Result r = run(std::string("'") + AMDTOOL_EXE + "' remix default.remix --template tpl -o r.zip");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("r.zip")));
    }
    // Nor is the template's program an output: it stays as it is.
    fs::remove_all(path("tpl"));
    fs::copy(INTRO_DOS_REMIX_TEMPLATE_DIR, path("tpl"));
    const Result r = run(std::string("'") + AMDTOOL_EXE +
                         "' remix default.remix --template tpl --com tpl/FLAME.COM");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_TRUE(slurp(path("tpl/FLAME.COM")) == program);
}

}  // namespace
