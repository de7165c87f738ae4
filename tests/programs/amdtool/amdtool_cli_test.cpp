// amdtool end to end: the golden trace, info, and how the tool fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"
#include "tracker/module_validator.h"

namespace {

namespace fs = std::filesystem;

// Runs the amdtool program through a shell and checks its exit status, its printed text and the
// files it writes or must not leave behind. The free function amdtool() puts the command line
// together and returns a ToolRun. The AmdtoolCli fixture gives each test a scratch folder, where
// fixtureModule() builds the fixture score into a module that the trace, info and render tests
// take as input, so those tests need a working build command too.
struct ToolRun {
    int status;
    std::string output;  // standard output and error together
};

// `prefix` runs in the same shell first (a limit, a trap).
ToolRun amdtool(const std::string& arguments, const std::string& prefix = "") {
    // Kept apart from the fixture's dir_, which AFailedBuildLeavesNoOutput searches for leftovers.
    const test_support::ScratchDir scratch("amdtool-cli-run");
    // A prefix that is a command needs its own closing semicolon, since only a space follows it.
    // The arguments are not quoted, so a path with a space in it would split in two.
    const test_support::RunResult r = test_support::runShell(prefix + " " + AMDTOOL_PATH + " " + arguments + " 2>&1",
                                                             scratch.path());
    return {r.status, r.out};
}

using test_support::slurp;

class AmdtoolCli : public ::testing::Test {
protected:
    // Each call builds fixture.amd anew. A failed build is recorded but does not stop the test,
    // and the path comes back all the same.
    std::string fixtureModule() {
        const std::string out = (dir_ / "fixture.amd").string();
        const ToolRun r = amdtool("build " + std::string(AMDTOOL_TEST_DIR) + "/fixtures/trace_fixture.score -o " +
                                  out);
        EXPECT_EQ(r.status, 0) << r.output;
        return out;
    }
    test_support::ScratchDir scratch_{"amdtool-cli"};
    // Initialised from scratch_, so it must stay declared after it.
    const fs::path dir_ = scratch_.path();
};

TEST_F(AmdtoolCli, TraceOfTheFixtureMatchesTheGoldenFile) {
    const ToolRun r = amdtool("trace " + fixtureModule() + " --ticks 300");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string golden = slurp(std::string(AMDTOOL_TEST_DIR) + "/golden/trace_fixture.trace");
    ASSERT_FALSE(golden.empty());
    // The texts are compared whole; the walk line by line is there to report the first difference
    // instead of printing two full traces.
    if (r.output != golden) {
        std::istringstream a(r.output), b(golden);
        std::string la, lb;
        int line = 0;
        while (true) {
            ++line;
            const bool moreA = bool(std::getline(a, la));
            const bool moreB = bool(std::getline(b, lb));
            if (!moreA && !moreB) break;
            // The second condition catches one trace ending where the other still has an empty
            // line, when la and lb can be equal.
            if (la != lb || moreA != moreB) {
                FAIL() << "first difference at line " << line << ": got \"" << la << "\", golden \"" << lb << "\"";
            }
        }
    }
}

TEST_F(AmdtoolCli, TraceStartsWithTheResetAndTheTimer) {
    const ToolRun mode0 = amdtool("trace " + fixtureModule() + " --ticks 0");
    ASSERT_EQ(mode0.status, 0) << mode0.output;
    // rfind with position 0 can match at the very start alone, so this is a prefix test: nothing
    // may be printed before the two writes.
    EXPECT_EQ(mode0.output.rfind("0 01 00\n0 02 00\n", 0), 0u) << "the probe's writes are not shown";
    // Matched as one string, so no other line may come between the register write and the divisor.
    EXPECT_NE(mode0.output.find("0 01 20\n0 divisor 5D37\n"), std::string::npos);
    const ToolRun mode1 = amdtool("trace " + fixtureModule() + " --ticks 0 --timer-mode 1");
    EXPECT_EQ(mode1.output.find("divisor"), std::string::npos);
}

TEST_F(AmdtoolCli, InfoDescribesTheModule) {
    const ToolRun r = amdtool("info " + fixtureModule());
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* part :
         {"name:      \"trace fixture\"", "song length 4, patterns 0..2", "Order list", "  0 1 0 2",
          "Tracks: ", "Instruments", " 1 organ", "C1 08 F4 F4 03 C1 08 F4 F5 01 01"}) {
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    }
}

TEST_F(AmdtoolCli, ABrokenModuleIsRejectedWithItsOffset) {
    std::string bytes = slurp(fixtureModule());
    // Two bytes short, the module has lost the end of its data while its beginning is intact.
    bytes.resize(bytes.size() - 2);
    const fs::path cut = dir_ / "cut.amd";
    std::ofstream(cut, std::ios::binary) << bytes;
    for (const char* command : {"trace", "info"}) {
        // trace demands --ticks, so each command is run with and without it, and the run that
        // suits the command is the one judged.
        const ToolRun r = amdtool(std::string(command) + " " + cut.string() + " --ticks 5");
        const ToolRun plain = amdtool(std::string(command) + " " + cut.string());
        const ToolRun& run = std::string(command) == "trace" ? r : plain;
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.output.find("is not a playable module: offset 0x"), std::string::npos) << run.output;
    }
}

// As the other programs: 2 for a bad command line, 1 for a failure, and
// every message after the program's name.
TEST_F(AmdtoolCli, UsageErrorsFailWithAMessage) {
    // The rows with status 2 name an x.amd that no test here creates: getting 2 and not 1 shows
    // that the command line is judged before the file is opened.
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "A subcommand is required"},
        {"trace x.amd", 2, "--ticks is required"},
        {"trace x.amd --ticks 1 --timer-mode 300", 2, "--timer-mode"},
        {"render x.amd --seconds 1 --wav a.wav --loud", 2, "--loud"},
        {"play x.amd", 2, "unknown command \"play\""},
        {"trace /nonexistent/x.amd --ticks 1", 1, "cannot open /nonexistent/x.amd"},
        {"build /nonexistent/x.score -o out.amd", 1, "cannot open"},
    };
    for (const auto& c : cases) {
        const ToolRun r = amdtool(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.output.rfind("amdtool: ", 0), 0u) << c.arguments << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
    }
}

TEST_F(AmdtoolCli, AFailedBuildLeavesNoOutput) {
    const fs::path score = dir_ / "bad.score";
    // The first row is good and row 99 stands on the third line, hence the "bad.score:3" expected
    // below.
    std::ofstream(score) << "track a\n  00 C-4\n  99 D-4\n";
    const fs::path out = dir_ / "out.amd";
    const ToolRun r = amdtool("build " + score.string() + " -o " + out.string() + " --cpp " +
                              (dir_ / "out.cpp").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("bad.score:3: row 99"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(AmdtoolCli, RenderWritesTheChipsSamplesDeterministically) {
    const std::string module = fixtureModule();
    const fs::path a = dir_ / "a.wav", b = dir_ / "b.wav";
    ASSERT_EQ(amdtool("render " + module + " --seconds 2 --wav " + a.string()).status, 0);
    ASSERT_EQ(amdtool("render " + module + " --seconds 2 --wav " + b.string()).status, 0);
    const std::string wav = slurp(a);
    // 44 bytes is the length of a plain WAV header; the samples start right after it.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    // Two seconds at about 49 716 samples a second, 16-bit mono.
    EXPECT_NEAR(double(wav.size() - 44) / 2, 2 * 49716.0, 2.0);
    EXPECT_EQ(wav, slurp(b));
    bool sound = false;
    // Both bytes of a sample count: a value of 256 is stored as 00 01, so its low byte alone would
    // look like silence.
    for (size_t i = 44; i + 1 < wav.size() && !sound; i += 2) sound = wav[i] != 0 || wav[i + 1] != 0;
    EXPECT_TRUE(sound);

    const ToolRun bad = amdtool("render " + module + " --seconds 1 --wav /nonexistent/dir/x.wav");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("/nonexistent/dir/x.wav"), std::string::npos) << bad.output;
}

TEST_F(AmdtoolCli, OplRenderIsHandedItsOwnArguments) {
    // The help text must be opl-render's own, which shows that --help is passed on and not
    // answered by amdtool itself.
    const ToolRun help = amdtool("opl-render --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("opl-render LOG"), std::string::npos) << help.output;
    const fs::path log = dir_ / "notes.log", wav = dir_ / "notes.wav";
    // Each line is a sample number, then register and value in hex. Both operators of channel 0
    // are set up before B0 31 keys the note on: bit 0x20 is the key, the block is 4, and the low
    // bits 01 join A0's 98 to make F-number 0x198.
    std::ofstream(log)
        << "0 20 01\n0 40 10\n0 60 F0\n0 80 77\n0 A0 98\n0 23 01\n0 43 00\n0 63 F0\n0 83 77\n0 B0 31\n";
    const ToolRun r = amdtool("opl-render " + log.string() + " --samples 4000 --wav " + wav.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(wav));
}

TEST_F(AmdtoolCli, HelpListsTheCommands) {
    const ToolRun r = amdtool("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"info", "trace", "render", "build"}) {
        EXPECT_NE(r.output.find(command), std::string::npos) << command;
    }
    // The version as the other programs give theirs.
    const ToolRun version = amdtool("--version");
    EXPECT_EQ(version.status, 0);
    unsigned major, minor, patch;
    int end = 0;
    // %n is not counted in sscanf's result, hence 3. It stores how many characters were read, so
    // for "amdtool 1.2.3" and its newline end is 14, and comparing it with the size shows that
    // nothing follows.
    EXPECT_EQ(std::sscanf(version.output.c_str(), "amdtool %u.%u.%u\n%n", &major, &minor, &patch, &end), 3);
    EXPECT_EQ(size_t(end), version.output.size()) << version.output;
}

TEST_F(AmdtoolCli, BuildErrorsNameTheUsersPath) {
    const std::string score = std::string(AMDTOOL_TEST_DIR) + "/fixtures/trace_fixture.score";
    // The folder "missing" is never created, so an output in it cannot be opened.
    const std::string missing = (dir_ / "missing" / "out.amd").string(), out = (dir_ / "out.amd").string();
    struct Case {
        std::string prefix;
        std::string output;
        int status;
        std::string says;
    } cases[] = {
        {"", missing, 2, "cannot write " + missing},
        // A file-size limit stands in for a full disk (its signal ignored, as a full disk sends none).
        {"trap '' XFSZ; ulimit -f 1;", out, 1, "cannot write " + out + ": File too large"},
    };
    for (const Case& c : cases) {
        // The limit set by the prefix is inherited by amdtool, as both run from the same shell.
        // The built module must be larger than that limit for the second case to fail at all.
        const ToolRun r = amdtool("build " + score + " -o " + c.output, c.prefix);
        EXPECT_EQ(r.status, c.status) << c.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The message must give the path passed to -o, not the name of a temporary file.
        EXPECT_EQ(r.output.find(".tmp"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
