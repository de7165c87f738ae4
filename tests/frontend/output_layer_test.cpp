// The tools' output layer on its own: what a name resolves to, which runs
// are refused before they start, how each kind of target is written, and
// the WAV's container and a stream's header.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/interrupts.h"
#include "frontend/output/output_file.h"
#include "frontend/output/output_target.h"
#include "frontend/output/placement.h"
#include "frontend/sound/wav_writer.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch folder of its own. The helpers path, write, read and makeSocket take
// names inside it, while writeThrough takes a complete output name, so callers wrap theirs in
// path().
class OutputLayer : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }
    // The unnamed stream closes at the end of the statement, so the text is on disk when the
    // helper returns.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::string read(const std::string& name) const { return test_support::slurp(path(name)); }
    // Hidden names: the layer's temporaries.
    std::vector<std::string> hidden() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            // A directory iterator leaves out "." and "..", so whatever starts with a dot here is
            // a real entry. Tests expect this list to be empty once a run is over.
            if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename());
        }
        return names;
    }
    // bind creates the socket's entry in the folder, and that entry stays after the descriptor is
    // closed. Nothing needs to listen, since the tests look only at the kind of file.
    void makeSocket(const std::string& name) const {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path(name).c_str());
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // the failure recorded.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    // Writes `text` to the output `name` through the layer.
    bool writeThrough(const std::string& name, const std::string& text, std::string& error) const {
        // The steps run in order and stop at the first that fails; the file's destructor then
        // drops what was not committed. write() takes no error argument, so it reports failure by
        // its result alone.
        frontend::OutputTarget target;
        frontend::OutputFile file;
        return frontend::resolveOutput(name, target, error) && file.open(target, error) &&
               file.write(text.data(), text.size()) && file.commit(error);
    }
    test_support::ScratchDir scratch_{"output-layer"};
    // Must stay below scratch_, from which it is initialised. It is the folder's name as given,
    // which may differ from the canonical one.
    const std::string dir_ = scratch_.path().string();
};

// Covers existing and new files, links to both, a FIFO, standard output, and the names that must
// be refused with a reason.
TEST_F(OutputLayer, NamesResolveToAFileAStreamOrARefusal) {
    write("old.txt", "old");
    fs::create_directory(path("folder"));
    // Link texts are relative to the folder that holds the link. "chain" leads to "dangling",
    // which leads to folder/new.txt, a file that does not exist yet but whose folder does.
    fs::create_symlink("old.txt", path("link"));
    fs::create_symlink("folder/new.txt", path("dangling"));
    fs::create_symlink("dangling", path("chain"));
    mkfifo(path("fifo").c_str(), 0666);
    makeSocket("socket");
    // Rows that are refused leave kind empty and resolvesTo null; the loop moves on before it uses
    // either.
    struct Case {
        const char* name;
        bool accepted;
        frontend::OutputKind kind;
        const char* resolvesTo;  // a file's path below the folder; "" for standard output
        const char* says;        // part of the refusal
    } cases[] = {
        {"new.txt", true, frontend::OutputKind::file, "new.txt", nullptr},
        {"old.txt", true, frontend::OutputKind::file, "old.txt", nullptr},
        {"link", true, frontend::OutputKind::file, "old.txt", nullptr},
        {"dangling", true, frontend::OutputKind::file, "folder/new.txt", nullptr},
        {"chain", true, frontend::OutputKind::file, "folder/new.txt", nullptr},
        {"fifo", true, frontend::OutputKind::stream, "fifo", nullptr},
        {"-", true, frontend::OutputKind::stream, "", nullptr},
        {"folder", false, {}, nullptr, "name a file, not a folder"},
        {"folder/", false, {}, nullptr, "name a file, not a folder"},
        {"new/", false, {}, nullptr, "name a file, not a folder"},
        {"socket", false, {}, nullptr, "it is a socket"},
        {"missing/x.txt", false, {}, nullptr, "does its folder exist"},
        {"old.txt/x.txt", false, {}, nullptr, "not a folder"},
    };
    // A file target comes back with links in its folder resolved, so it has to be compared with
    // the canonical folder; the two differ if the scratch folder is itself reached through a link.
    const std::string canonical = fs::canonical(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frontend::OutputTarget target;
        std::string error;
        // "-" is passed bare. Put through path() it would name an ordinary file called "-" in the
        // scratch folder.
        const std::string name = std::string(c.name) == "-" ? "-" : path(c.name);
        ASSERT_EQ(frontend::resolveOutput(name, target, error), c.accepted) << error;
        if (!c.accepted) {
            // The refusal must quote the name as the user typed it, not a resolved form.
            EXPECT_NE(error.find(name), std::string::npos) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(target.kind, c.kind);
        // A file's path is the canonical one; a stream is opened by the name given.
        const std::string folder = c.kind == frontend::OutputKind::file ? canonical : dir_;
        // The dereference tests for the empty string, used by "-", whose target has an empty path.
        // Refused rows, where the pointer is null, have already left through continue.
        EXPECT_EQ(target.path, *c.resolvesTo ? folder + "/" + c.resolvesTo : "");
    }
}

TEST_F(OutputLayer, DevicesAreStreamsAndABlockDeviceIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes (mknod) needs root";
    // Character device 1:3 is Linux's null device. Made under another path, it shows that
    // nullDevice is set for the device itself and not for the name /dev/null.
    ASSERT_EQ(mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // A loop device's number, used just to have a block device node. It is resolved and refused,
    // so nothing is opened or written.
    ASSERT_EQ(mknod(path("loop").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    frontend::OutputTarget target;
    std::string error;
    ASSERT_TRUE(frontend::resolveOutput(path("null"), target, error)) << error;
    EXPECT_EQ(target.kind, frontend::OutputKind::stream);
    EXPECT_TRUE(target.nullDevice);
    EXPECT_FALSE(frontend::resolveOutput(path("loop"), target, error));
    EXPECT_NE(error.find("it is a block device"), std::string::npos) << error;
}

TEST_F(OutputLayer, EachKindOfTargetIsWrittenItsWay) {
    write("old.txt", "old contents");
    // Mode 0640 is unlike the 0644 a new file gets under the common umask 022, so a replacement
    // that did not copy the old permissions would show.
    fs::permissions(path("old.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("old.txt", path("link"));
    fs::create_directory(path("folder"));
    fs::create_symlink("folder/new.txt", path("dangling"));
    std::string error;
    // An existing file is replaced, keeping its permissions.
    ASSERT_TRUE(writeThrough(path("old.txt"), "one", error)) << error;
    EXPECT_EQ(read("old.txt"), "one");
    EXPECT_EQ(fs::status(path("old.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Through a symlink the target is replaced and the link stays.
    ASSERT_TRUE(writeThrough(path("link"), "two", error)) << error;
    // Had the link itself been replaced, its name would now be a regular file and old.txt would
    // still read "one".
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(read("old.txt"), "two");
    ASSERT_TRUE(writeThrough(path("dangling"), "three", error)) << error;
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(read("folder/new.txt"), "three");
    // A FIFO is written straight, to its reader.
    mkfifo(path("fifo").c_str(), 0666);
    // The reader is started first and in the background: opening a FIFO for writing needs a
    // reader, and without the & std::system would wait for cat to end. The quotes keep a path with
    // spaces in one piece.
    const std::string cat = "cat '" + path("fifo") + "' >'" + path("from-fifo") + "' &";
    ASSERT_EQ(std::system(cat.c_str()), 0);
    ASSERT_TRUE(writeThrough(path("fifo"), "four", error)) << error;
    // cat copies in its own time after the commit, so the result is polled: at most 500 waits of
    // 10 ms, about five seconds.
    for (int i = 0; i < 500 && read("from-fifo").empty(); ++i) usleep(10000);
    EXPECT_EQ(read("from-fifo"), "four");
    // Still a FIFO, so the text went into it and no regular file was moved over its name.
    EXPECT_EQ(fs::status(path("fifo")).type(), fs::file_type::fifo);
    EXPECT_TRUE(hidden().empty());
}

TEST_F(OutputLayer, ASignalBeforeAFifoHasAReaderEndsTheWait) {
    // The signal comes before the open, not during it: a blocking open()
    // would wait for a reader for ever. In a child, since the flag stays set.
    mkfifo(path("nobody-reads").c_str(), 0666);
    frontend::OutputTarget target;
    std::string error;
    ASSERT_TRUE(frontend::resolveOutput(path("nobody-reads"), target, error)) << error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(5);  // a wait that does not end is ended by SIGALRM: the test fails
        // Installed before the signal is raised; with the default action SIGTERM would end the
        // child at once and open() would not be tried.
        frontend::catchInterrupts();
        raise(SIGTERM);
        frontend::OutputFile file;
        std::string childError;
        const bool opened = file.open(target, childError);
        // Success needs both the refused open and the recorded interrupt. _exit skips destructors,
        // so the child does not remove the scratch folder its parent still uses.
        _exit(!opened && frontend::interrupted() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by SIGALRM did not exit normally, so WIFEXITED is false and the endless wait
    // shows as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Separates finish, which completes the new contents, from commit, which puts them in place.
// Between the two the old file must still be readable under its name.
TEST_F(OutputLayer, AnUncommittedFileLeavesTheOldOneAndNoTemporary) {
    write("old.txt", "old contents");
    frontend::OutputTarget target;
    std::string error;
    ASSERT_TRUE(frontend::resolveOutput(path("old.txt"), target, error)) << error;
    {
        frontend::OutputFile file;
        ASSERT_TRUE(file.open(target, error)) << error;
        file.write("new", 3);
        ASSERT_TRUE(file.finish(error)) << error;  // complete, but not yet in place
        EXPECT_EQ(read("old.txt"), "old contents");
    }
    // The block has ended, so the destructor of the finished but uncommitted file has run; it must
    // remove its temporary and leave the old file alone.
    EXPECT_EQ(read("old.txt"), "old contents");
    EXPECT_TRUE(hidden().empty());
}

// Placing several outputs is all or nothing. One file replaces an old one and the other is new, so
// going back means restoring the first and removing the second.
TEST_F(OutputLayer, PlacedOutputsGoBackWhenALaterOneCannotBePlaced) {
    write("a", "old a");
    // Stands last in the list and fails on purpose, after the two real files have had their turn.
    // It places nothing, so it has nothing to take back or settle.
    struct Refusing : frontend::Placeable {
        bool place(std::string& error) override {
            error = "refused";
            return false;
        }
        void unplace() noexcept override {}
        void settle() noexcept override {}
    } refusing;
    std::string error;
    // Brings a file to the state placeAll works from: contents complete, not yet under the final
    // name.
    const auto finished = [&](frontend::OutputFile& file, const std::string& name, const std::string& text) {
        frontend::OutputTarget target;
        ASSERT_TRUE(frontend::resolveOutput(path(name), target, error)) << error;
        ASSERT_TRUE(file.open(target, error)) << error;
        file.write(text.data(), text.size());
        ASSERT_TRUE(file.finish(error)) << error;
    };
    {
        frontend::OutputFile a, b;
        finished(a, "a", "new a");
        finished(b, "b", "new b");
        // The list order matters: with the refusing entry first, neither file would have been
        // placed and the way back would go untested.
        EXPECT_FALSE(frontend::placeAll({&a, &b, &refusing}, error));
        EXPECT_EQ(error, "refused");
        EXPECT_EQ(read("a"), "old a");
        EXPECT_FALSE(fs::exists(path("b")));
    }
    EXPECT_TRUE(hidden().empty());
    // The folder is back in its first state, so the same two names serve for the case where all
    // can be placed.
    frontend::OutputFile a, b;
    finished(a, "a", "new a");
    finished(b, "b", "new b");
    ASSERT_TRUE(frontend::placeAll({&a, &b}, error)) << error;
    EXPECT_EQ(read("a"), "new a");
    EXPECT_EQ(read("b"), "new b");
    // Checked while both files still exist as objects, so the saved copy of the old a was removed
    // by placeAll and not by their destructors.
    EXPECT_TRUE(hidden().empty());  // the old a went once all were in place
}

// An output may clash with another output or with an input, and under a different spelling. The
// table reaches one file by the same name, a "./" path, a symlink and a hard link.
TEST_F(OutputLayer, ARunsOutputsAreCheckedTogether) {
    write("input.amd", "module");
    write("x", "x");
    fs::create_symlink("x", path("x-link"));
    // A hard link has a path of its own that resolves to itself, so comparing resolved paths would
    // miss it; the files have to be compared by identity.
    fs::create_hard_link(path("input.amd"), path("input-hard-link"));
    // Points to a file that does not exist. Two outputs can still meet there, and with no file to
    // compare, the resolved paths have to show it.
    fs::create_symlink("later", path("later-link"));
    struct Case {
        const char* name;
        std::vector<frontend::OutputRequest> outputs;
        const char* says;  // nullptr: accepted
    } cases[] = {
        {"distinct", {{"--wav", path("a")}, {"--raw", path("b")}}, nullptr},
        {"one file twice", {{"--wav", path("x")}, {"--raw", path("x")}}, "name the same file"},
        {"two spellings", {{"--wav", path("x")}, {"--raw", dir_ + "/./x"}}, "name the same file"},
        {"a link to the other", {{"--wav", path("x-link")}, {"--raw", path("x")}}, "name the same file"},
        {"one new file twice", {{"--wav", path("later")}, {"--raw", path("later-link")}}, "name the same file"},
        {"standard output twice", {{"--wav", "-"}, {"--raw", "-"}}, "both go to standard output"},
        {"the input", {{"--wav", path("input.amd")}}, "is the input file"},
        {"the input by a hard link", {{"--wav", path("input-hard-link")}}, "is the input file"},
        {"/dev/null twice", {{"--wav", "/dev/null"}, {"--raw", "/dev/null"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<frontend::OutputTarget> targets;
        std::string error;
        // The second argument lists the run's inputs. The call just resolves and compares, so a
        // refused run has not touched any output.
        const bool accepted = frontend::resolveOutputs(c.outputs, {path("input.amd")}, targets, error);
        if (!c.says) {
            EXPECT_TRUE(accepted) << error;
            EXPECT_EQ(targets.size(), c.outputs.size());
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            // The message must name the option given last, the one that brings the clash; in rows
            // with a single output that is the only option.
            EXPECT_NE(error.find(c.outputs.back().option), std::string::npos) << error;
        }
    }
    // The input was named as an output twice, and its contents are as they were.
    EXPECT_EQ(read("input.amd"), "module");
}

// ---- WAV --------------------------------------------------------------------------

struct WavHeader {
    uint32_t riffBytes, dataBytes;
    size_t samplesAt;
};

// Reads the RIFF size at byte 4 and the data size just after the "data" tag. With the plain
// 44-byte header the tag is at 36, its size at 40 and the samples at 44.
WavHeader headerOf(const std::string& wav) {
    const auto le32 = [&](size_t at) {
        // Each char goes through uint8_t first. Where char is signed, a byte of 0xFF would
        // otherwise widen to 0xFFFFFFFF and spoil the bytes above it.
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
               uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    const size_t data = wav.find("data");
    return {le32(4), le32(data + 4), data + 8};
}

TEST_F(OutputLayer, AWavFileFitsItsLimitAndPastItIsRf64) {
    // The limit follows from the header libsndfile writes: the RIFF size
    // counts 36 bytes besides the samples, and it must stay 32 bits.
    const int16_t samples[4] = {1, -2, 3, -4};
    std::string error;
    ASSERT_TRUE(frontend::writeWavFile(path("small.wav"), samples, 4, 1, 49716, error)) << error;
    const WavHeader header = headerOf(read("small.wav"));
    ASSERT_EQ(header.dataBytes, 8u);
    // Four mono samples are 8 bytes, so the RIFF size is 44: the 44-byte header without its first
    // 8 bytes, plus the samples.
    const uint64_t besidesTheSamples = header.riffBytes - header.dataBytes;
    EXPECT_EQ(besidesTheSamples, 36u);
    // Two bytes a frame: (4294967295 - 36) / 2 rounds down to 2147483629. A stereo frame takes
    // four bytes, so its limit is half of that, 1073741814.
    const uint64_t monoLimit = (0xFFFFFFFFull - besidesTheSamples) / 2;  // 2147483629 frames
    EXPECT_EQ(frontend::maxWavFrames(1), monoLimit);
    EXPECT_EQ(frontend::maxWavFrames(2), monoLimit / 2);
    struct Case {
        uint64_t frames;
        int channels;
        frontend::WavContainer container;
    } cases[] = {
        {monoLimit, 1, frontend::WavContainer::wav},     {monoLimit + 1, 1, frontend::WavContainer::rf64},
        {2147483700, 1, frontend::WavContainer::rf64},  // what used to get a wrapped header
        {monoLimit / 2, 2, frontend::WavContainer::wav}, {monoLimit / 2 + 1, 2, frontend::WavContainer::rf64},
    };
    // Both sides of each limit are tried. The row of 2147483700 mono frames needs 4294967400
    // bytes, more than 32 bits can count.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.channels) + " channels");
        EXPECT_EQ(frontend::containerFor(frontend::WavLength::exactly(c.frames), c.channels), c.container);
        // An upper bound picks the container as if it were reached, since the sound may turn out
        // that long.
        EXPECT_EQ(frontend::containerFor(frontend::WavLength::atMost(c.frames), c.channels), c.container);
    }
    // A writer ready for more than the limit whose sound stays short still
    // gives a file every reader takes, with the very samples.
    frontend::OutputTarget target;
    ASSERT_TRUE(frontend::resolveOutput(path("long.wav"), target, error)) << error;
    frontend::WavWriter writer;
    // Announces one frame more than a plain WAV can hold, then writes four, so the container
    // chosen at the start is larger than the sound needs.
    ASSERT_TRUE(writer.open(target, 1, 49716, frontend::WavLength::atMost(monoLimit + 1), error)) << error;
    ASSERT_TRUE(writer.write(samples, 4, error)) << error;
    ASSERT_TRUE(writer.commit(error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open(path("long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    int16_t back[4] = {};
    EXPECT_EQ(sf_readf_short(f, back, 4), 4);
    sf_close(f);
    EXPECT_EQ(std::vector<int16_t>(back, back + 4), std::vector<int16_t>(samples, samples + 4));
}

// Runs `write` in a child whose standard output is a pipe; returns what came out.
template <typename Write>
std::string throughAPipe(Write write) {
    int fds[2];
    // The pipe is made before the fork so that both processes hold its ends. The redirection takes
    // place in the child, and the test program keeps its own standard output.
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        bool ok = false;
        // An exception must not leave this block: the child would unwind into the test runner and
        // carry on with the tests as a second process. It becomes exit status 1 instead.
        try {
            ok = write();
        } catch (...) {
        }
        // _exit does not flush stdio buffers, so write() must have sent all its bytes by the time
        // it returns. It also skips the fixture's destructor, leaving the folder to the parent.
        _exit(ok ? 0 : 1);
    }
    // The parent gives up its writing end before reading; while it held one, the read loop would
    // not see the end of the data.
    close(fds[1]);
    // The pipe is emptied before waitpid. A child with more to say than the pipe holds would block
    // in its write, and a parent already waiting for it would wait for ever.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST_F(OutputLayer, AWavToAPipeSaysItsLengthWhereItIsKnown) {
    const int16_t samples[3] = {100, -100, 7};
    std::string error;
    ASSERT_TRUE(frontend::writeWavFile(path("file.wav"), samples, 3, 1, 48000, error)) << error;
    const std::string file = read("file.wav");
    // Writes the same three samples to standard output from the child. A pipe cannot be rewound,
    // so the sizes in the header must be settled before the samples follow.
    const auto streamed = [&](frontend::WavLength length) {
        return throughAPipe([&] {
            frontend::OutputTarget target;
            std::string error;
            frontend::WavWriter writer;
            return frontend::resolveOutput("-", target, error) && writer.open(target, 1, 48000, length, error) &&
                   writer.write(samples, 3, error) && writer.commit(error);
        });
    };
    // Known in advance: the very bytes of the file.
    EXPECT_EQ(streamed(frontend::WavLength::exactly(3)), file);
    // Not known: the same but for sizes that read "to the end".
    std::string toTheEnd = file;
    // Bytes 4 to 7 hold the RIFF size and bytes 40 to 43 the data size. All else must match the
    // file, including the samples, though the bound was 1000 and 3 were written.
    toTheEnd.replace(4, 4, "\xFF\xFF\xFF\xFF");
    toTheEnd.replace(40, 4, "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(streamed(frontend::WavLength::atMost(1000)), toTheEnd);
}

}  // namespace
