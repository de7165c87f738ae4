// intro-capture and amdtool run as a user runs them, for what their outputs
// may be: every output option into files, symlinks, devices, FIFOs and
// pipes; runs refused before they start; numbers that are not numbers
// (amdtool's: the other programs' options are tested as tables of their own);
// signals during a run; --png DIR run again; help that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using Result = test_support::RunResult;
using test_support::slurp;

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Any bytes as one word of a bash script: $'\xHH...'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "$'";
    for (const unsigned char c : text) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        quoted += code;
    }
    return quoted + "'";
}

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// What a folder holds, recursively: each name with its kind and its bytes
// (or a symlink's target), so "left as it was" is one comparison.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const fs::path& root) {
    Snapshot s;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.lexically_relative(root).string();
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st)) {
            s[name] = "link to " + fs::read_symlink(p).string();
        } else if (fs::is_regular_file(st)) {
            s[name] = "file " + slurp(p);
        } else {
            s[name] = "kind " + std::to_string(int(st.type()));
        }
    }
    return s;
}

// Names starting with a dot: the tools' temporaries.
std::vector<std::string> hiddenIn(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& [name, kind] : snapshotOf(root)) {
        if (fs::path(name).filename().string()[0] == '.') names.push_back(name);
    }
    return names;
}

class ToolCli : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work_);
        fs::create_directories(scratch_ / "tmp");
    }

    std::string at(const std::string& name) const { return (work_ / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(work_ / name, std::ios::binary) << text;
    }

    // The variables every script may use.
    std::string environment() const {
        return "CAPTURE='" + std::string(INTRO_CAPTURE_EXE) + "' AMDTOOL='" + AMDTOOL_EXE + "' INTRO='" + INTRO_EXE +
               "' SCORE='" + FIXTURE_SCORE + "' SCRATCH='" + scratch_.string() + "' TMPDIR='" +
               (scratch_ / "tmp").string() + "'";
    }

    // Runs a bash script in the work folder.
    Result run(const std::string& script) const {
        const fs::path file = scratch_ / "run.sh";
        std::ofstream(file) << "set -o pipefail\nexport " << environment() << "\ncd '" << work_.string() << "'\n"
                            << script << "\n";
        return test_support::runShell("bash '" + file.string() + "'", scratch_);
    }

    // Starts `command` in the work folder, waits until a temporary shows
    // that the run is under way, sends the signal, and waits for the end.
    Result signalled(const std::string& command, const std::string& underWayIn, int signal) const {
        const fs::path script = scratch_ / "run.sh", out = scratch_ / "out", err = scratch_ / "err";
        std::ofstream(script) << "export " << environment() << "\ncd '" << work_.string() << "'\nexec " << command
                              << " >'" << out.string() << "' 2>'" << err.string() << "'\n";
        const char* argv[] = {"bash", script.c_str(), nullptr};
        pid_t pid;
        EXPECT_EQ(posix_spawnp(&pid, "bash", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        bool underWay = false;
        for (int i = 0; i < 3000 && !underWay; ++i) {
            // The tool renames and removes its temporaries as we walk the
            // folder: an entry that vanishes under the walk is a retry.
            try {
                underWay = !hiddenIn(work_ / underWayIn).empty();
            } catch (const fs::filesystem_error&) {
            }
            if (!underWay) usleep(10000);
        }
        EXPECT_TRUE(underWay) << "no temporary appeared";
        kill(pid, signal);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 3000 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            ADD_FAILURE() << "still running 30 s after the signal";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // A small module, built from the fixture score, and a small register log.
    void makeInputs() const {
        ASSERT_EQ(run("$AMDTOOL build \"$SCORE\" -o \"$SCRATCH/in.amd\"").status, 0);
        std::ofstream(scratch_ / "notes.log") << "0 20 01\n0 40 10\n0 60 F0\n0 80 77\n0 A0 98\n0 23 01\n0 43 00\n"
                                                 "0 63 F0\n0 83 77\n0 B0 31\n3000 B0 11\n";
    }

    test_support::ScratchDir base_{"tool-cli"};
    fs::path work_ = base_.path() / "work", scratch_ = base_.path() / "scratch";
};

// ---- every output, every kind of target ----------------------------------------------

struct OutputRow {
    const char* name;
    const char* command;  // OUT stands for the output
    bool wavOfUnknownLength;
    bool needsFfmpeg;
};

void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class EveryOutput : public ToolCli, public ::testing::WithParamInterface<OutputRow> {
protected:
    Result runWith(const std::string& out, const std::string& around = "") const {
        std::string command = GetParam().command;
        command.replace(command.find("OUT"), 3, out);
        return run(around.empty() ? command : std::string(around).replace(around.find("TOOL"), 4, command));
    }
    void expectNoTemporaries() const {
        EXPECT_TRUE(hiddenIn(work_).empty()) << hiddenIn(work_).front();
        EXPECT_TRUE(fs::is_empty(scratch_ / "tmp"));
    }
};

TEST_P(EveryOutput, GoesWhereItIsPointedAndReplacesNothingElse) {
    if (GetParam().needsFfmpeg && !haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (Debian's ffmpeg package)";
    makeInputs();
    const Result first = runWith("reference");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string file = slurp(work_ / "reference");
    ASSERT_FALSE(file.empty());
    fs::remove(work_ / "reference");
    // What a stream gets: the file's bytes, but a WAV whose length was not
    // known in advance says "to the end".
    std::string stream = file;
    if (GetParam().wavOfUnknownLength) {
        stream.replace(4, 4, "\xFF\xFF\xFF\xFF");
        stream.replace(40, 4, "\xFF\xFF\xFF\xFF");
    }

    {
        SCOPED_TRACE("an existing file: replaced, its permissions kept");
        write("old", "old contents");
        fs::permissions(work_ / "old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(runWith("old").status, 0);
        EXPECT_TRUE(slurp(work_ / "old") == file);
        EXPECT_EQ(fs::status(work_ / "old").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        expectNoTemporaries();
    }
    {
        SCOPED_TRACE("a symlink: its target replaced, the link kept");
        fs::create_directory(work_ / "real");
        write("real/target", "old contents");
        fs::create_symlink("real/target", work_ / "link");
        fs::create_symlink("real/new", work_ / "dangling");
        EXPECT_EQ(runWith("link").status, 0);
        EXPECT_EQ(runWith("dangling").status, 0);
        EXPECT_TRUE(fs::is_symlink(work_ / "link") && fs::is_symlink(work_ / "dangling"));
        EXPECT_TRUE(slurp(work_ / "real/target") == file);
        EXPECT_TRUE(slurp(work_ / "real/new") == file);
        expectNoTemporaries();
    }
    {
        SCOPED_TRACE("a FIFO read by cat: written straight");
        ASSERT_EQ(mkfifo((work_ / "fifo").c_str(), 0666), 0);
        const Result r = runWith("fifo", "cat fifo >\"$SCRATCH/from-fifo\" & TOOL; status=$?; wait; exit $status");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(scratch_ / "from-fifo") == stream);
        EXPECT_EQ(fs::status(work_ / "fifo").type(), fs::file_type::fifo);
        expectNoTemporaries();
    }
    {
        SCOPED_TRACE("- into a pipe, and - into a file the shell opened");
        const Result piped = runWith("-", "TOOL | cat >\"$SCRATCH/from-pipe\"");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(slurp(scratch_ / "from-pipe") == stream);
        // A file can be gone back over: a WAV's header gets its length.
        const Result redirected = runWith("-", "TOOL >\"$SCRATCH/from-redirect\"");
        EXPECT_EQ(redirected.status, 0) << redirected.err;
        EXPECT_TRUE(slurp(scratch_ / "from-redirect") == file);
        expectNoTemporaries();
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("character devices made with mknod: written, never replaced");
        ASSERT_EQ(mknod((work_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod((work_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        const Result null = runWith("null");
        EXPECT_EQ(null.status, 0) << null.err;
        const Result full = runWith("full");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("cannot write full: No space left on device"), std::string::npos) << full.err;
        for (const char* device : {"null", "full"}) {
            EXPECT_EQ(fs::status(work_ / device).type(), fs::file_type::character) << device;
        }
        expectNoTemporaries();
    } else {
        std::printf("character devices skipped: making them (mknod) needs root\n");
    }
}

const OutputRow kOutputs[] = {
    {"CaptureRaw", "$CAPTURE --escape-at 1 --raw OUT", false, false},
    {"CaptureFrameLog", "$CAPTURE --escape-at 1 --frame-log OUT", false, false},
    {"CaptureOplLog", "$CAPTURE --escape-at 1 --opl-log OUT", false, false},
    {"CaptureWav", "$CAPTURE --escape-at 1 --wav OUT", true, false},
    {"CaptureVideo", "$CAPTURE --escape-at 1 --video OUT", false, true},
    {"RenderWav", "$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 1 --wav OUT", false, false},
    {"BuildModule", "$AMDTOOL build \"$SCORE\" -o OUT", false, false},
    {"BuildCpp", "$AMDTOOL build \"$SCORE\" -o \"$SCRATCH/module.amd\" --cpp OUT", false, false},
    {"OplRenderWav", "$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 5000 --wav OUT", false, false},
};

INSTANTIATE_TEST_SUITE_P(AllTools, EveryOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refused before the run ------------------------------------------------------------

TEST_F(ToolCli, RunsThatCannotWriteTheirOutputsAreRefusedBeforeTheyStart) {
    makeInputs();
    write("x", "old contents");
    fs::create_directory(work_ / "folder");
    fs::copy_file(scratch_ / "in.amd", work_ / "in.amd");
    fs::create_symlink("in.amd", work_ / "in-link");
    fs::copy_file(scratch_ / "notes.log", work_ / "notes.log");
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("socket").c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    struct Case {
        const char* command;
        const char* says;
    } cases[] = {
        {"$CAPTURE --seconds 3600 --wav x --raw x", "--raw x and --wav x name the same file"},
        {"$CAPTURE --seconds 3600 --raw x --frame-log ./x", "name the same file"},
        {"$CAPTURE --seconds 3600 --raw - --wav /dev/stdout | cat", "both go to standard output"},
        {"$CAPTURE --seconds 3600 --raw r.raw --video folder", "cannot write folder: Is a directory"},
        {"$CAPTURE --seconds 3600 --raw missing/r.raw", "cannot write missing/r.raw"},
        {"$CAPTURE --seconds 3600 --raw socket", "cannot write socket: it is a socket"},
        {"$CAPTURE --seconds 3600 --png x", "--png x is a file"},
        {"$CAPTURE --seconds 3600 --png -", "--png names a folder"},
        {"$AMDTOOL build \"$SCORE\" -o x --cpp x", "-o x and --cpp x name the same file"},
        {"$AMDTOOL render in.amd --seconds 3600 --wav in.amd", "--wav in.amd is the input file in.amd"},
        {"$AMDTOOL render in.amd --seconds 3600 --wav in-link", "is the input file"},
        {"$AMDTOOL render in.amd --seconds 3600 --wav folder", "cannot write folder"},
        {"$AMDTOOL opl-render notes.log --samples 100000 --wav notes.log", "is the input file"},
        {"$AMDTOOL build \"$SCORE\" -o x --cpp ''", "--cpp needs a file name"},
        {"$AMDTOOL build \"$SCORE\" -o ''", "-o needs a file name"},
        {"$AMDTOOL render in.amd --seconds 3600 --wav ''", "--wav needs a file name"},
    };
    const Snapshot before = snapshotOf(work_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = run(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(snapshotOf(work_) == before);
    }
    const Result none = run("$CAPTURE --seconds 3600");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no output asked for"), std::string::npos) << none.err;
}

TEST_F(ToolCli, NumbersThatAreNotNumbersAreRefused) {
    makeInputs();
    // Guards only: a fault here used to render for ever into a growing file.
    const std::string guard = "ulimit -f 20000; timeout 60 ";
    struct Case {
        const char* command;
        const char* option;  // which the message names
    } cases[] = {
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds nan --wav out.wav", "--seconds"},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds NaN --wav out.wav", "--seconds"},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds -nan --wav out.wav", "--seconds"},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds inf --wav out.wav", "--seconds"},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds -inf --wav out.wav", "--seconds"},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 1e999 --wav out.wav", "--seconds"},
        {"$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples nan --wav out.wav", "--samples"},
        {"$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 10 --gain inf --wav out.wav", "--gain"},
        {"$AMDTOOL trace \"$SCRATCH/in.amd\" --ticks nan", "--ticks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = run(guard + c.command);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(work_));
    }
}

// ---- signals -----------------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& signal, std::ostream* out) { *out << "SIG" << signal.name; }

class Interrupted : public ToolCli, public ::testing::WithParamInterface<SignalCase> {
protected:
    Result interrupt(const std::string& command, const std::string& underWayIn) const {
        return signalled(command, underWayIn, GetParam().number);
    }
};

TEST_P(Interrupted, EndsAtOnceLeavingEarlierOutputsAsTheyWere) {
    makeInputs();
    write("r.raw", "an earlier raw");
    write("a.wav", "an earlier wav");
    write("f.log", "an earlier log");
    write("v.mp4", "an earlier video");
    fs::create_directory(work_ / "frames");
    write("frames/frame-000001.png", "an earlier frame");
    write("frames/notes.txt", "the user's");
    ASSERT_EQ(mkfifo((work_ / "nobody-reads").c_str(), 0666), 0);
    struct Run {
        const char* command;
        const char* underWayIn;  // where its temporaries appear
        bool needsFfmpeg;
    } runs[] = {
        {"$CAPTURE --seconds 3600 --raw r.raw --wav a.wav --frame-log f.log --png frames", "frames", false},
        {"$CAPTURE --seconds 3600 --video v.mp4", "", true},
        // Blocked opening a FIFO that nobody reads.
        {"$CAPTURE --seconds 3600 --raw r.raw --opl-log nobody-reads", "", false},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 3600 --wav a.wav", "", false},
        {"$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 4294967296 --wav a.wav", "", false},
    };
    const Snapshot before = snapshotOf(work_);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.command);
        if (run.needsFfmpeg && !haveFfmpeg()) continue;
        const Result r = interrupt(run.command, run.underWayIn);
        EXPECT_EQ(r.status, 128 + GetParam().number);
        EXPECT_NE(r.err.find("interrupted; nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(snapshotOf(work_) == before) << (hiddenIn(work_).empty() ? "" : hiddenIn(work_).front());
        EXPECT_TRUE(fs::is_empty(scratch_ / "tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(FourSignals, Interrupted,
                         ::testing::Values(SignalCase{"INT", SIGINT}, SignalCase{"TERM", SIGTERM},
                                           SignalCase{"HUP", SIGHUP}, SignalCase{"QUIT", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- --png DIR again ---------------------------------------------------------------------------

TEST_F(ToolCli, PngFolderHoldsExactlyTheLastRunsFrames) {
    ASSERT_EQ(run("$CAPTURE --frames 20 --png frames").status, 0);
    write("frames/notes.txt", "the user's");
    write("frames/frame-7.png", "not a name of ours");
    write("frames/frame-000001.png.bak", "the user's copy");
    fs::create_directory(work_ / "frames/sub");
    const Result shorter = run("$CAPTURE --frames 3 --png frames --frame-log \"$SCRATCH/frames.log\"");
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    const size_t frames = lineCount(slurp(scratch_ / "frames.log"));
    ASSERT_EQ(run("$CAPTURE --frames 3 --png \"$SCRATCH/fresh\"").status, 0);
    Snapshot expected = snapshotOf(scratch_ / "fresh");
    ASSERT_EQ(expected.size(), frames);
    expected["notes.txt"] = "file the user's";
    expected["frame-7.png"] = "file not a name of ours";
    expected["frame-000001.png.bak"] = "file the user's copy";
    expected["sub"] = "kind " + std::to_string(int(fs::file_type::directory));
    EXPECT_TRUE(snapshotOf(work_ / "frames") == expected);

    // A run that fails midway (an ffmpeg that gives up) leaves it as it was.
    fs::create_directory(scratch_ / "bin");
    std::ofstream(scratch_ / "bin/ffmpeg") << "#!/bin/sh\nhead -c 100000 >/dev/null\nexit 1\n";
    fs::permissions(scratch_ / "bin/ffmpeg", fs::perms::owner_all);
    const Result failed = run("PATH=\"$SCRATCH/bin:$PATH\" $CAPTURE --frames 200 --png frames --video v.mp4");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(snapshotOf(work_ / "frames") == expected);
    EXPECT_FALSE(fs::exists(work_ / "v.mp4"));
}

// ---- help that cannot be written ---------------------------------------------------------

TEST_F(ToolCli, HelpThatCannotBeWrittenIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const char* command : {"$INTRO --help", "$INTRO --version", "$CAPTURE --help", "$CAPTURE --version",
                                "$AMDTOOL --help", "$AMDTOOL --version", "$AMDTOOL opl-render --help"}) {
        SCOPED_TRACE(command);
        const Result r = run(std::string(command) + " >/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
}

// ---- the tools agree ------------------------------------------------------------------------

// A capture's register log, rendered by opl-render at its defaults, is the
// capture's WAV at the chip's rate, byte for byte.
TEST_F(ToolCli, OplRenderOfACapturesLogIsItsWav) {
    ASSERT_EQ(run("$CAPTURE --frames 100 --opl-log o.log --wav a.wav --rate 49716").status, 0);
    const size_t samples = (fs::file_size(work_ / "a.wav") - 44) / 2;
    const Result r = run("$AMDTOOL opl-render o.log --samples " + std::to_string(samples) + " --wav replay.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte for byte, header and gain included, the music's end too.
    EXPECT_TRUE(slurp(work_ / "replay.wav") == slurp(work_ / "a.wav"));
}

// ---- closed standard streams ----------------------------------------------------------------

// A program started with descriptors 0-2 closed used to hand them to its
// first files, and write its progress into them.
TEST_F(ToolCli, ClosedStandardStreamsLoseOnlyTheMessages) {
    makeInputs();
    struct Case {
        const char* command;  // each writes progress lines on stderr
        std::vector<std::string> outputs;
    } cases[] = {
        {"$CAPTURE --seconds 15 --wav a.wav --raw a.raw --frame-log a.log --opl-log a.opl",
         {"a.wav", "a.raw", "a.log", "a.opl"}},
        {"$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 130 --wav r.wav", {"r.wav"}},
        {"$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 3000000 --wav o.wav", {"o.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result reference = run(c.command);
        ASSERT_EQ(reference.status, 0) << reference.err;
        EXPECT_FALSE(reference.err.empty()) << "no progress: the case shows nothing";
        std::map<std::string, std::string> expected;
        for (const std::string& name : c.outputs) expected[name] = slurp(work_ / name);
        for (const char* streams : {"2>&-", "1>&- 2>&-", "0<&- 1>&- 2>&-"}) {
            SCOPED_TRACE(streams);
            for (const std::string& name : c.outputs) fs::remove(work_ / name);
            EXPECT_EQ(run(std::string(c.command) + " " + streams).status, 0);
            for (const std::string& name : c.outputs) EXPECT_TRUE(slurp(work_ / name) == expected[name]) << name;
            EXPECT_TRUE(hiddenIn(work_).empty());
        }
    }
    // A failure still ends with its status.
    EXPECT_EQ(run("$CAPTURE --escape-at 1 --raw missing/r.raw 2>&-").status, 2);
}

// ---- all outputs or none --------------------------------------------------------------------

TEST_F(ToolCli, OneFailingOutputLeavesEveryOldFileAsItWas) {
    makeInputs();
    for (const char* name : {"take.wav", "r.raw", "o.log", "v.mp4", "m.amd"})
        write(name, std::string("old ") + name);
    fs::create_directory(work_ / "frames");
    write("frames/frame-000001.png", "old frame 1");
    write("frames/frame-000003.png", "old frame 3");
    write("frames/notes.txt", "the user's");
    // An ffmpeg that reads the frames and says it succeeded, writing nothing.
    fs::create_directory(scratch_ / "fake");
    std::ofstream(scratch_ / "fake/ffmpeg") << "#!/bin/sh\ncase \"$*\" in *pipe:0*) cat >/dev/null;; esac\nexit 0\n";
    fs::permissions(scratch_ / "fake/ffmpeg", fs::perms::owner_all);
    struct Case {
        const char* name;
        const char* command;
        const char* says;
        bool needsFfmpeg;
    } cases[] = {
        {"a stream that is full",
         "$CAPTURE --escape-at 1 --wav take.wav --raw r.raw --png frames --frame-log /dev/full",
         "cannot write /dev/full: No space left on device", false},
        {"a reader gone away", "$CAPTURE --seconds 10 --wav take.wav --opl-log o.log --frame-log - | true",
         "cannot write -: Broken pipe", false},
        {"a file past the size limit",
         "trap '' XFSZ; ulimit -f 4000; $CAPTURE --escape-at 1 --wav take.wav --opl-log o.log --raw r.raw",
         "cannot write r.raw: File too large", false},
        // Placed last, after the WAV, the raw and the log: those go back.
        {"a frame's name taken by a folder",
         "$CAPTURE --escape-at 1 --wav take.wav --raw r.raw --opl-log o.log --png frames",
         "frames/frame-000002.png: a folder has that name", false},
        {"an ffmpeg that writes nothing",
         "PATH=\"$SCRATCH/fake:$PATH\" $CAPTURE --escape-at 1 --wav take.wav --video v.mp4",
         "wrote no video for v.mp4", true},
        {"amdtool: a full --cpp", "$AMDTOOL build \"$SCORE\" -o m.amd --cpp /dev/full",
         "cannot write /dev/full: No space left on device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !haveFfmpeg()) continue;
        const bool folderInTheWay = std::string(c.name).find("folder") != std::string::npos;
        if (folderInTheWay) fs::create_directory(work_ / "frames/frame-000002.png");
        const Snapshot before = snapshotOf(work_);
        const Result r = run(c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(snapshotOf(work_) == before) << (hiddenIn(work_).empty() ? "" : hiddenIn(work_).front());
        if (folderInTheWay) fs::remove(work_ / "frames/frame-000002.png");
    }
}

// ---- any legal name -------------------------------------------------------------------------

TEST_F(ToolCli, AnyNameTheFileSystemTakesIsAnOutput) {
    makeInputs();
    // 255 bytes, the most a name may have here: each output kind under one.
    const auto longest = [](char c, const std::string& extension) {
        return std::string(255 - extension.size(), c) + extension;
    };
    const std::string video = haveFfmpeg() ? " --video " + longest('v', ".mp4") : "";
    const std::string capture = "$CAPTURE --escape-at 1 --raw " + longest('r', ".raw") + " --wav " +
                                longest('w', ".wav") + " --frame-log " + longest('f', ".log") + " --opl-log " +
                                longest('o', ".log") + " --png " + longest('p', "") + video;
    const std::string commands[] = {
        capture,
        "$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 1 --wav " + longest('R', ".wav"),
        "$AMDTOOL build \"$SCORE\" -o " + longest('M', ".amd") + " --cpp " + longest('C', ".cpp"),
        "$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 5000 --wav " + longest('O', ".wav"),
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command.substr(0, 60));
        for (const char* time : {"new", "replacing"}) {
            SCOPED_TRACE(time);
            const Result r = run(command);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(hiddenIn(work_).empty()) << hiddenIn(work_).front();
        }
    }
    for (const auto& [name, kind] : snapshotOf(work_)) {
        const std::string file = fs::path(name).filename().string();
        EXPECT_TRUE(file.size() == 255 || file.rfind("frame-", 0) == 0) << name;
    }
    // One byte more is a name that cannot be written: refused before the run.
    const Result tooLong = run("$CAPTURE --escape-at 1 --raw " + std::string(256, 'x'));
    EXPECT_EQ(tooLong.status, 2);
    EXPECT_NE(tooLong.err.find("File name too long"), std::string::npos) << tooLong.err;
}

// ---- temporaries a killed run left ----------------------------------------------------------

TEST_F(ToolCli, TemporariesAKilledRunLeftGoAndNothingElseDoes) {
    const Result killed = signalled("$CAPTURE --seconds 3600 --raw r.raw --png frames", "frames", SIGKILL);
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_FALSE(hiddenIn(work_).empty());
    // A process that is gone, for names that are ours but not a live run's.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    char gone[9], alive[9];
    std::snprintf(gone, sizeof gone, "%08x", unsigned(child));
    std::snprintf(alive, sizeof alive, "%08x", unsigned(getpid()));
    const std::string ours = std::string(".intro-tmp-") + gone;
    const std::vector<std::string> kept = {
        ".intro-tmp-zzzzzzzz-00000001",                    // not our pattern
        ".intro-tmp-0000001-00000001",                     // nor this
        ours + "-0000001",                                 // nor this
        ".hidden",                                         // the user's
        std::string(".intro-tmp-") + alive + "-00000001",  // a writer that is running
        ours + "-00000002",                                // newer than the run
        ours + "-00000003",                                // held by a live run
        ours + "-00000004",                                // a folder holding a folder
    };
    for (const std::string& name : kept) write(name, "keep");
    fs::remove(work_ / kept[7]);
    fs::create_directories(work_ / kept[7] / "inside");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : kept) fs::last_write_time(work_ / name, old);
    fs::last_write_time(work_ / kept[5], fs::file_time_type::clock::now() + std::chrono::hours(1));
    const int held = open((work_ / kept[6]).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_SH), 0);

    const Result next = run("$CAPTURE --escape-at 1 --raw r.raw --png frames");
    EXPECT_EQ(next.status, 0) << next.err;
    close(held);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hiddenIn(work_), expected);
}

// ---- write-protected files and other users' ---------------------------------------------------

TEST_F(ToolCli, WriteProtectedFilesNeedForceAndOwnersAreKept) {
    makeInputs();
    const bool root = geteuid() == 0;
    // Root may write to any file, as cp lets it: the refusals run as nobody.
    std::string asUser, capture = "$CAPTURE", amdtool = "$AMDTOOL";
    if (root) {
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        for (const auto& [from, to] : {std::pair{INTRO_CAPTURE_EXE, "capture"}, {AMDTOOL_EXE, "amdtool"}}) {
            fs::copy_file(from, scratch_ / to);
            fs::permissions(scratch_ / to, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        }
        capture = "\"$SCRATCH/capture\"";
        amdtool = "\"$SCRATCH/amdtool\"";
        for (const fs::path& p : {base_.path(), scratch_})
            fs::permissions(p, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        fs::permissions(work_, fs::perms::all);
        fs::permissions(scratch_ / "in.amd", fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    }
    const auto protectedFile = [&](const std::string& name) {
        write(name, "old");
        if (root) {
            ASSERT_EQ(chown(at(name).c_str(), 65534, 65534), 0);
        }
        fs::permissions(at(name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    struct Case {
        std::string command;
        const char* output;
    } cases[] = {
        {capture + " --escape-at 1 --wav p.wav", "p.wav"},
        {amdtool + " build \"$SCORE\" -o p.amd", "p.amd"},
        {amdtool + " render \"$SCRATCH/in.amd\" --seconds 1 --wav p.wav", "p.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        protectedFile(c.output);
        const Result refused = run(asUser + c.command);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find(std::string("cannot write ") + c.output + ": it is write-protected (mode 0444)"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(slurp(work_ / c.output), "old");
        const Result forced = run(asUser + c.command + " --force");
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(slurp(work_ / c.output), "old");
        EXPECT_EQ(fs::status(work_ / c.output).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::remove(work_ / c.output);
    }
    if (!root) return;
    // Root replacing another user's file leaves it theirs, with its mode.
    write("theirs.wav", "old");
    ASSERT_EQ(chown(at("theirs.wav").c_str(), 65534, 65534), 0);
    fs::permissions(at("theirs.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(run("$CAPTURE --escape-at 1 --wav theirs.wav").status, 0);
    struct stat st;
    ASSERT_EQ(stat(at("theirs.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // In a sticky folder only a file's owner may replace it: another user
    // is told so before the run, not at its end.
    fs::create_directory(work_ / "sticky");
    fs::permissions(work_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    write("sticky/roots.wav", "old");
    fs::permissions(at("sticky/roots.wav"), fs::perms::all);
    const Result sticky = run(asUser + capture + " --escape-at 1 --wav sticky/roots.wav");
    EXPECT_EQ(sticky.status, 2);
    EXPECT_NE(sticky.err.find("belongs to another user"), std::string::npos) << sticky.err;
    EXPECT_EQ(slurp(work_ / "sticky/roots.wav"), "old");
}

// ---- bounded inputs -------------------------------------------------------------------------

TEST_F(ToolCli, EveryInputHasACapThatItsMessageNames) {
    // A memory limit far below what an unbounded read would take.
#ifdef __SANITIZE_ADDRESS__
    const std::string limit = "export ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=300\"; timeout 20 ";
#else
    const std::string limit = "ulimit -v 300000; timeout 20 ";
#endif
    {
        std::ofstream big(scratch_ / "big.score", std::ios::binary);
        big << std::string((16 << 20) + 1, ' ');
    }
    struct Case {
        const char* command;
        const char* says;
    } cases[] = {
        {"$AMDTOOL opl-render /dev/zero --samples 100 --wav z.wav",
         "/dev/zero:1: the line is longer than 1024 bytes, the cap for a line of a register log"},
        {"$AMDTOOL opl-render - --samples 100 --wav z.wav </dev/zero", "standard input:1: the line is longer"},
        {"$AMDTOOL info /dev/zero", "/dev/zero is over 1 MiB, the cap for a module file"},
        {"$AMDTOOL trace - --ticks 1 </dev/zero", "standard input is over 1 MiB, the cap for a module file"},
        {"$AMDTOOL build \"$SCRATCH/big.score\" -o z.amd", "big.score is over 16 MiB, the cap for a score"},
        {"$AMDTOOL build - -o z.amd </dev/zero", "standard input is over 16 MiB, the cap for a score"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = run(limit + c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(work_));
    }
}

// ---- generated source -----------------------------------------------------------------------

TEST_F(ToolCli, AScoresNameCannotChangeTheGeneratedSource) {
    fs::copy_file(FIXTURE_SCORE, work_ / "plain.score");
    ASSERT_EQ(run("$AMDTOOL build plain.score -o m.amd --cpp plain.cpp").status, 0);
    const std::vector<std::string> plain = test_support::lines(slurp(work_ / "plain.cpp"));
    struct Case {
        std::string name;
        const char* shown;  // in the first line, for the name
    } cases[] = {
        {"x\n#error injected\n.score", "from x\\x0A#error injected\\x0A.score: edit"},
        {"ends in a backslash\\", "from ends in a backslash\\\\: edit"},
        {"\xC3\xA9t\xC3\xA9.score", "from \\xC3\\xA9t\\xC3\\xA9.score: edit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fs::copy_file(FIXTURE_SCORE, work_ / c.name, fs::copy_options::overwrite_existing);
        ASSERT_EQ(run("$AMDTOOL build " + shellQuoted(c.name) + " -o m.amd --cpp out.cpp").status, 0);
        const std::vector<std::string> source = test_support::lines(slurp(work_ / "out.cpp"));
        ASSERT_EQ(source.size(), plain.size());
        EXPECT_EQ(source[0].rfind("// Generated by amdtool build ", 0), 0u) << source[0];
        EXPECT_NE(source[0].find(c.shown), std::string::npos) << source[0];
        EXPECT_TRUE(std::equal(source.begin() + 1, source.end(), plain.begin() + 1));
        fs::remove(work_ / c.name);
    }
}

// ---- messages in the user's terms -------------------------------------------------------------

TEST_F(ToolCli, MessagesSpeakOfWhatTheUserWrote) {
    makeInputs();
    // 577 distinct tracks, nine to a pattern: the 65th pattern brings in the 577th.
    std::string tracks = "instrument i\n", patterns;
    const char* notes[] = {"C-", "D-", "E-", "F-", "G-", "A-", "B-", "C#", "D#", "F#"};
    for (int t = 0; t < 585; ++t) {
        tracks += "track t" + std::to_string(t) + "\n  " + std::to_string(t % 64) + " " + notes[t / 64] + "4 i\n";
    }
    for (int p = 0; p < 65; ++p) {
        patterns += "pattern p" + std::to_string(p);
        for (int ch = 0; ch < 9; ++ch) patterns += " t" + std::to_string(9 * p + ch);
        patterns += "\n";
    }
    const int lineOfP64 = int(std::count(tracks.begin(), tracks.end(), '\n')) + 65;
    std::ofstream(scratch_ / "many.score") << tracks << patterns << "order p0\n";
    std::ofstream(scratch_ / "ascii.score") << "song \"" << std::string(24, 'a') << "\"\n";
    {
        std::ofstream utf8(scratch_ / "utf8.score");
        utf8 << "author \"";
        for (int i = 0; i < 12; ++i) utf8 << "\xC3\xA9";  // 12 characters, 24 bytes
        utf8 << "\"\n";
    }
    struct Case {
        std::string command;
        int status;
        std::string says;  // in the output or the error
    } cases[] = {
        {"$AMDTOOL --bogus", 2, "amdtool: unknown option '--bogus'"},
        {"$AMDTOOL info --bogus \"$SCRATCH/in.amd\"", 2, "amdtool: unknown option '--bogus'"},
        {"$AMDTOOL info - <\"$SCRATCH/in.amd\"", 0, "Module: "},
        {"$AMDTOOL build - -o m.amd <\"$SCORE\" && cmp m.amd \"$SCRATCH/in.amd\"", 0, ""},
        {"$AMDTOOL build \"$SCRATCH/many.score\" -o m.amd", 1,
         "many.score:" + std::to_string(lineOfP64) +
             ": pattern \"p64\" brings in a track (\"t576\") past the 576 distinct tracks a module can hold"},
        {"$AMDTOOL build \"$SCRATCH/ascii.score\" -o m.amd", 1, "song text is 24 bytes, longer than the 23"},
        {"$AMDTOOL build \"$SCRATCH/utf8.score\" -o m.amd", 1, "author text is 24 bytes, longer than the 23"},
        {"$CAPTURE --escape-at 1 --fps 9999.99999999 --frame-log f.log", 0, ""},
        {"$CAPTURE --escape-at 1 --fps 10000.000000001 --frame-log f.log", 2,
         "--fps wants a positive rate up to 10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

// Every command that writes to standard output, with its reader gone: the
// reason on one line and status 1, never a silent death by SIGPIPE.
TEST_F(ToolCli, EveryCommandSaysWhenItsReaderIsGone) {
    makeInputs();
    const char* commands[] = {
        "$AMDTOOL info \"$SCRATCH/in.amd\"",
        "timeout 60 $AMDTOOL trace \"$SCRATCH/in.amd\" --ticks 100000000",
        "$AMDTOOL render \"$SCRATCH/in.amd\" --seconds 10 --wav -",
        "$AMDTOOL build \"$SCORE\" -o -",
        "$AMDTOOL opl-render \"$SCRATCH/notes.log\" --samples 500000 --wav -",
        "$CAPTURE --escape-at 1 --raw -",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        // The reader is gone before the first byte is written.
        const Result r = run(std::string("{ sleep 0.3; ") + command + "; } | true");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
        EXPECT_TRUE(hiddenIn(work_).empty());
    }
}

}  // namespace
