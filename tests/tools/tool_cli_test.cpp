// intro-capture and amdtool run as a user runs them, for what their outputs
// may be: every output option into files, symlinks, devices, FIFOs and
// pipes; runs refused before they start; numbers that are not numbers
// (amdtool's: the other programs' options are tested as tables of their own);
// signals during a run; --png DIR run again; help that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// The system headers may leave this undeclared, as POSIX lets them; interrupt() passes it on so
// that the spawned shell gets this process's environment.
extern char** environ;

namespace {

using Result = test_support::RunResult;
using test_support::slurp;

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// What a folder holds, recursively: each name with its kind and its bytes
// (or a symlink's target), so "left as it was" is one comparison.
using Snapshot = std::map<std::string, std::string>;

// Builds the snapshot by walking the tree without entering folders behind symlinks. The map sorts
// by name, so the order of the walk does not affect a comparison. Permissions and times are not
// recorded: a test that cares for them has to look itself.
Snapshot snapshotOf(const fs::path& root) {
    Snapshot s;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.lexically_relative(root).string();
        // symlink_status() does not follow the link; status() would report the target's kind, and
        // a link replaced by a file could go unnoticed.
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st)) {
            s[name] = "link to " + fs::read_symlink(p).string();
        } else if (fs::is_regular_file(st)) {
            s[name] = "file " + slurp(p);
        } else {
            // FIFOs, sockets, devices and folders are noted by kind alone. Opening a FIFO to read
            // it would block until somebody opened it for writing.
            s[name] = "kind " + std::to_string(int(st.type()));
        }
    }
    return s;
}

// Names starting with a dot: the tools' temporaries.
std::vector<std::string> hiddenIn(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& [name, kind] : snapshotOf(root)) {
        // Only the last part of the name counts: sub/.x is listed, while .d/x is not, though its
        // folder .d is.
        if (fs::path(name).filename().string()[0] == '.') names.push_back(name);
    }
    return names;
}

// Keeps two folders apart: work_ is where the tools run and holds what a test puts or expects
// there, while the scripts, the captured output, the generated inputs and TMPDIR lie in scratch_.
// Thus a snapshot of work_ shows what the tools did and nothing of the machinery around them.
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
        // With pipefail a pipeline reports the tool's failure even when the cat behind it
        // succeeds. The stream is a temporary that closes at the end of the statement, so the
        // script is complete on disk before bash reads it.
        std::ofstream(file) << "set -o pipefail\nexport " << environment() << "\ncd '" << work_.string() << "'\n"
                            << script << "\n";
        return test_support::runShell("bash '" + file.string() + "'", scratch_);
    }

    // A small module, built from the fixture score, and a small register log.
    void makeInputs() const {
        ASSERT_EQ(run("$AMDTOOL build \"$SCORE\" -o \"$SCRATCH/in.amd\"").status, 0);
        std::ofstream(scratch_ / "notes.log") << "0 20 01\n0 40 10\n0 60 F0\n0 80 77\n0 A0 98\n0 23 01\n0 43 00\n"
                                                 "0 63 F0\n0 83 77\n0 B0 31\n3000 B0 11\n";
    }

    // Must come first, since the two paths below are made from it. Its destructor removes both
    // folders.
    test_support::ScratchDir base_{"tool-cli"};
    fs::path work_ = base_.path() / "work", scratch_ = base_.path() / "scratch";
};

// ---- every output, every kind of target ----------------------------------------------

struct OutputRow {
    const char* name;
    const char* command;  // OUT stands for the output
    // True where the number of samples is not known when the header goes out; such a WAV has
    // FFFFFFFF in both size fields when streamed.
    bool wavOfUnknownLength;
    bool needsFfmpeg;
};

// gtest finds this by the argument's type and prints the name; otherwise it would dump the
// struct's bytes.
void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class EveryOutput : public ToolCli, public ::testing::WithParamInterface<OutputRow> {
protected:
    // Puts out in place of the first OUT of the row's command and, if around is given, the
    // finished command in place of its TOOL. With out "-" and around "TOOL | cat", CaptureRaw
    // becomes $CAPTURE --escape-at 1 --raw - | cat. Both placeholders must be present: replace()
    // throws on a position of npos.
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
    // The output into a plain new file is the measure for all the kinds below, so a tool must give
    // the same bytes on every run. It is then removed, leaving work_ without it.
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
        // A link's target is read relative to the folder the link is in, so real/target works from
        // work_. real/new is left uncreated, to see the tool make it through the link.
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
        // cat has to be in the background, as each end of a FIFO waits for the other. The tool's
        // status is saved before wait, which would overwrite $?, and wait makes sure cat has
        // finished its copy before it is compared.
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
        // The numbers, not the names, make the device: on Linux 1,3 is the null device and 1,7 the
        // one on which every write fails with ENOSPC.
        ASSERT_EQ(mknod((work_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod((work_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        const Result null = runWith("null");
        EXPECT_EQ(null.status, 0) << null.err;
        const Result full = runWith("full");
        // Status 1 is a failure during the run; outputs refused beforehand give 2, as the tests
        // further down expect.
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("cannot write full: No space left on device"), std::string::npos) << full.err;
        for (const char* device : {"null", "full"}) {
            EXPECT_EQ(fs::status(work_ / device).type(), fs::file_type::character) << device;
        }
        expectNoTemporaries();
    } else {
        // Printed rather than skipped: GTEST_SKIP would mark the whole test as skipped, though the
        // other kinds of target have been checked.
        std::printf("character devices skipped: making them (mknod) needs root\n");
    }
}

// The variables are expanded by bash from what environment() exports. BuildCpp sends its module to
// the scratch folder, so that OUT is the only output it is asked to leave in the work folder.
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
    // The row with | cat needs its pipe: without it, /dev/stdout would be the file in which
    // runShell collects the output. pipefail then brings the tool's 2 through, which cat's 0 would
    // hide.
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
    // 1e999 is too large for a double, and strtod and its like read it as infinity. -nan and -inf
    // begin as an option does, yet the message must still name the option they were given to.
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
        // Holds because makeInputs() writes to scratch_ alone, so even an empty out.wav or a
        // temporary would show.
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
    // Starts `command` in the work folder, waits until a temporary shows
    // that the run is under way, sends the signal, and waits for the end.
    Result interrupt(const std::string& command, const std::string& underWayIn) const {
        const fs::path script = scratch_ / "run.sh", out = scratch_ / "out", err = scratch_ / "err";
        // exec puts the tool in the place of bash under the same pid. Without it kill() could
        // reach bash and leave the tool running, and the status would be bash's.
        std::ofstream(script) << "export " << environment() << "\ncd '" << work_.string() << "'\nexec " << command
                              << " >'" << out.string() << "' 2>'" << err.string() << "'\n";
        const char* argv[] = {"bash", script.c_str(), nullptr};
        pid_t pid;
        EXPECT_EQ(posix_spawnp(&pid, "bash", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        bool underWay = false;
        // Up to 3000 looks 10 ms apart, about 30 s, are allowed for a temporary to show.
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
        kill(pid, GetParam().number);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 3000 && !ended; ++i) {
            // With WNOHANG waitpid() returns 0 while the tool runs, and the pid once it has ended.
            // That call also reaps it, so the pid must not be waited for or killed afterwards.
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            ADD_FAILURE() << "still running 30 s after the signal";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        Result r;
        // A tool killed by the signal itself gives -1. The 128 + number that the test asks for
        // therefore means that it caught the signal and exited on its own, for example with 143
        // for SIGTERM, which is 15.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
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
    // Covers the contents of frames/ too, so the earlier frame and the user's notes have to
    // survive with their bytes.
    const Snapshot before = snapshotOf(work_);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.command);
        // Passes over this run alone; GTEST_SKIP would drop the ones after it as well.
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
    // Twenty frames first, so that the run of three has leftovers to clear away.
    ASSERT_EQ(run("$CAPTURE --frames 20 --png frames").status, 0);
    write("frames/notes.txt", "the user's");
    write("frames/frame-7.png", "not a name of ours");
    write("frames/frame-000001.png.bak", "the user's copy");
    fs::create_directory(work_ / "frames/sub");
    const Result shorter = run("$CAPTURE --frames 3 --png frames --frame-log \"$SCRATCH/frames.log\"");
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    const size_t frames = lineCount(slurp(scratch_ / "frames.log"));
    ASSERT_EQ(run("$CAPTURE --frames 3 --png \"$SCRATCH/fresh\"").status, 0);
    // A run into a fresh folder shows what the frames alone should be; the entries added to it use
    // the file and kind prefixes of snapshotOf().
    Snapshot expected = snapshotOf(scratch_ / "fresh");
    ASSERT_EQ(expected.size(), frames);
    expected["notes.txt"] = "file the user's";
    expected["frame-7.png"] = "file not a name of ours";
    expected["frame-000001.png.bak"] = "file the user's copy";
    expected["sub"] = "kind " + std::to_string(int(fs::file_type::directory));
    EXPECT_TRUE(snapshotOf(work_ / "frames") == expected);

    // A run that fails midway (an ffmpeg that gives up) leaves it as it was.
    fs::create_directory(scratch_ / "bin");
    // Takes up to 100000 bytes and then exits with 1, so it gives up after input has begun to
    // flow, not at the start.
    std::ofstream(scratch_ / "bin/ffmpeg") << "#!/bin/sh\nhead -c 100000 >/dev/null\nexit 1\n";
    fs::permissions(scratch_ / "bin/ffmpeg", fs::perms::owner_all);
    // The assignment before the command changes PATH for that command alone, and the script in bin
    // is found ahead of an installed ffmpeg.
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
        // Every write to /dev/full fails with ENOSPC. Buffered text may meet that error only when
        // it is flushed, so the tool has to check the flush as well before it can report success.
        // Standard error is not redirected and still reaches runShell's file.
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
    // A 44-byte header, then one 16-bit mono sample every 2 bytes.
    const size_t samples = (fs::file_size(work_ / "a.wav") - 44) / 2;
    const Result r = run("$AMDTOOL opl-render o.log --samples " + std::to_string(samples) + " --wav replay.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte for byte, header and gain included, up to the capture's fade over
    // its last 20 ms (the register log does not fade).
    const size_t same = 44 + 2 * (samples - 49716 / 50);
    // 49716 / 50 is 994 in whole numbers, so the last 994 samples, or 1988 bytes, stay out of the
    // comparison. The capture must be at least that long, as the subtraction is unsigned.
    const std::string replay = slurp(work_ / "replay.wav"), captured = slurp(work_ / "a.wav");
    ASSERT_EQ(replay.size(), captured.size());
    EXPECT_TRUE(replay.compare(0, same, captured, 0, same) == 0);
}

}  // namespace
