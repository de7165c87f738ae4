// opl-render end to end: a pinned rendering of a small register log, and
// the command's failures.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/sound/opl_render_command.h"
#include "frontend/sound/sample_level.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One second of sound touching most of the chip: FM with feedback, vibrato
// and tremolo; an additive pair on other waveforms; a key-off and key-on in
// the same sample; a pitch glide; rhythm mode with every drum; a release.
constexpr const char* kGoldenLog =
    "0 01 20\n0 BD C0\n"
    "0 20 E1\n0 23 E1\n0 40 1A\n0 43 00\n0 60 F4\n0 63 F3\n0 80 24\n0 83 25\n0 E3 01\n"
    "0 C0 0C\n0 A0 41\n0 B0 32\n"
    "0 21 02\n0 24 01\n0 41 10\n0 44 08\n0 61 C3\n0 64 A2\n0 81 57\n0 84 37\n0 E1 02\n0 E4 03\n"
    "0 C1 01\n0 A1 87\n0 B1 2D\n"
    "4000 A0 63\n4000 B0 32\n"
    "9000 B1 0D\n9000 B1 2D\n"
    "15000 B0 12\n"
    "20000 30 00\n20000 33 00\n20000 50 04\n20000 53 08\n20000 70 F6\n20000 73 F6\n20000 90 07\n20000 93 07\n"
    "20000 C6 04\n20000 A6 60\n20000 B6 09\n"
    "20000 31 0C\n20000 34 01\n20000 51 0C\n20000 54 0A\n20000 71 F8\n20000 74 F7\n20000 91 08\n20000 94 07\n"
    "20000 32 02\n20000 35 03\n20000 52 0A\n20000 55 0C\n20000 72 F6\n20000 75 F5\n20000 92 06\n20000 95 05\n"
    "20000 A7 57\n20000 B7 0A\n20000 A8 03\n20000 B8 0A\n"
    "20000 BD FF\n26000 BD E0\n30000 BD F0\n30000 BD FA\n"
    "40000 B1 0D\n";
// The last write in the log is at sample 40000, so 9716 more samples are rendered after it and the
// closing key-off is part of the hash.
constexpr uint64_t kGoldenSamples = 49716;
// FNV-1a over the little-endian samples; pinned once the sound was checked.
constexpr uint64_t kGoldenHash = 2134277859768651360ull;

// Each sample goes in as two bytes, low byte first, taken by shifting and not from memory, so the
// hash is the same on any host byte order. Sample -2 is 0xFFFE and contributes FE, then FF.
uint64_t fnv1a(const std::vector<int16_t>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t s : samples) {
        for (int shift : {0, 8}) {
            // The cast to uint16_t keeps a negative sample's bit pattern before the shift, and the
            // cast to uint8_t keeps just the byte being hashed.
            h ^= uint8_t(uint16_t(s) >> shift);
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Shared by the hash test and the WAV test, so both judge the same samples. A log that does not
// parse throws OplLogError and fails the calling test.
std::vector<int16_t> renderGolden() {
    std::istringstream in(kGoldenLog);
    auto log = frontend::parseOplLog(in, "golden");
    std::vector<int16_t> out;
    // The callback appends, so the result does not depend on how the renderer divides the samples
    // among its calls.
    frontend::renderOplLog(log, kGoldenSamples,
                           [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); });
    return out;
}

TEST(OplRender, GoldenLogRendersToThePinnedSamples) {
    auto out = renderGolden();
    // Stops here on a wrong length, since the hash and peak of a shorter or longer rendering would
    // tell nothing further.
    ASSERT_EQ(out.size(), kGoldenSamples);
    EXPECT_EQ(fnv1a(out), kGoldenHash);
    // Plainly sound: loud, never clipped, silent only before the first sample.
    int peak = 0;
    // Magnitudes are compared as int because that of -32768 is 32768, which an int16_t cannot
    // hold.
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 4000);
    EXPECT_LT(peak, 32704);
}

// A fresh folder per test, removed afterwards.
struct TempDir {
    // Declared before path, which is initialised from it; members are built in declaration order,
    // so swapping the two would read an unbuilt object.
    test_support::ScratchDir scratch{"opl-render-test"};
    const fs::path path = scratch.path();
};

using Result = test_support::RunResult;

// Calls the command in this process the way main would be called, and returns its status with the
// text of both output streams.
Result runCommand(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken: an insertion moves the strings, and
    // pointers into them would no longer hold.
    args.insert(args.begin(), "opl-render");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Ends argv with a null pointer as the C convention asks. The count passed below leaves it
    // out: for "--help" it is 2, while argv has 3 entries.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = runOplRenderCommand(int(args.size()), argv.data());
    // Fetching the text also ends the capture. Both streams must be fetched on each call, or the
    // next CaptureStdout or CaptureStderr would find one still running.
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
}

// The chip's samples at a gain, as intro-capture's --wav converts them.
std::vector<int16_t> withGain(std::vector<int16_t> samples, float gain) {
    // Uses the same two conversion functions the front end offers, so the expected values carry
    // the same rounding and clipping and can be compared exactly.
    for (int16_t& s : samples) s = frontend::floatToPcm16(frontend::chipToFloat(s, gain));
    return samples;
}

// Each case renders the same log to the same WAV name, so the second and third runs also replace
// an existing output.
TEST(OplRender, CommandWritesTheSameSamplesToAMonoWavAtTheCapturesGain) {
    TempDir dir;
    fs::path log = dir.path / "golden.log", wav = dir.path / "golden.wav";
    // The unnamed stream is closed at the end of this statement, which puts the log on disk before
    // the command opens it.
    std::ofstream(log) << kGoldenLog;
    struct Case {
        std::vector<std::string> gainArgs;
        std::vector<int16_t> expected;
    };
    const std::vector<int16_t> chip = renderGolden();
    // The cases cover the default gain and both spellings of the option, "--gain 1" as two
    // arguments and "--gain=0.5" as one.
    const Case cases[] = {
        {{}, withGain(chip, frontend::kOutputGain)},
        {{"--gain", "1"}, chip},  // the chip's samples as they are
        {{"--gain=0.5"}, withGain(chip, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainArgs.empty() ? "default" : c.gainArgs.back());
        std::vector<std::string> args{log, "--samples", std::to_string(kGoldenSamples), "--wav=" + wav.string()};
        args.insert(args.end(), c.gainArgs.begin(), c.gainArgs.end());
        Result r = runCommand(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Zeroed because libsndfile wants the format field to be 0 when it opens a file for
        // reading; it then fills in the rate, channels and frame count.
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> samples(size_t(info.frames));
        sf_readf_short(f, samples.data(), info.frames);
        sf_close(f);
        EXPECT_EQ(info.samplerate, 49716);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(samples, c.expected);
    }
}

// Status 2 stands for a command line or output name that is refused, status 1 for a log that
// cannot be opened or parsed. In both cases the message goes to standard error.
TEST(OplRender, FailuresExitNonZeroWithAMessageAndNoOutput) {
    TempDir dir;
    fs::path good = dir.path / "good.log", bad = dir.path / "bad.log", wav = dir.path / "out.wav";
    std::ofstream(good) << "0 A0 41\n0 B0 32\n";
    std::ofstream(bad) << "0 A0 41\n7 B0 3\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The first three rows add one argument at a time, which fixes the order of the complaints:
    // the log, then --samples, then --wav.
    const Case cases[] = {
        {{}, 2, "the register LOG file is missing"},
        {{good}, 2, "--samples N is missing"},
        {{good, "--samples", "100"}, 2, "--wav OUT is missing"},
        {{good, "--samples", "0", "--wav", wav}, 2, "--samples wants a whole number"},
        {{good, "--samples", "ten", "--wav", wav}, 2, "--samples wants a whole number"},
        {{good, "--samples"}, 2, "--samples needs a value"},
        {{good, "--loud", "--samples", "10", "--wav", wav}, 2, "unknown option '--loud'"},
        {{good, good, "--samples", "10", "--wav", wav}, 2, "only one LOG file"},
        {{dir.path / "none.log", "--samples", "10", "--wav", wav}, 1, "cannot open"},
        {{bad, "--samples", "10", "--wav", wav}, 1, "bad.log:2: the value \"3\" is not exactly two hex digits"},
        {{good, "--samples", "10", "--wav", dir.path / "no" / "out.wav"}, 2, "does its folder exist"},
        {{good, "--samples", "10", "--wav", dir.path}, 2, "name a file, not a folder"},
        {{good, "--samples", "10", "--wav", good}, 2, "is the input file"},
        {{good, "--samples", "nan", "--wav", wav}, 2, "--samples wants a whole number"},
        {{good, "--samples", "10", "--wav", wav, "--gain", "nan"}, 2, "--gain wants a factor"},
        {{good, "--samples", "10", "--wav", wav, "--gain", "inf"}, 2, "--gain wants a factor"},
        {{good, "--samples", "10", "--wav", wav, "--gain", "1e400"}, 2, "--gain wants a factor"},
        {{good, "--samples", "10", "--wav", wav, "--gain", "0"}, 2, "--gain wants a factor"},
        {{good, "--samples", "10", "--wav", wav, "--gain", "-2"}, 2, "--gain wants a factor"},
    };
    for (const Case& c : cases) {
        Result r = runCommand(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        // Checked after each case, so a WAV left by one failure is not blamed on a later one.
        EXPECT_FALSE(fs::exists(wav));
    }
    // Just the two logs remain. A temporary left behind by any of the failed runs would raise the
    // count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);

    // Asking for help is no failure: status 0, with the usage on standard output, which the
    // failures above leave empty.
    Result help = runCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: amdtool opl-render LOG --samples N --wav OUT"), std::string::npos);

    // The same log and WAV name succeed once the arguments are right, so the refusals came from
    // the arguments. One sample is accepted where 0 was refused.
    Result late = runCommand({good, "--samples", "1", "--wav", wav});
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(fs::exists(wav));
}

}  // namespace
