// intro-capture run as a user runs it: determinism, the outputs' shapes, the
// length options, and failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "frontend/sound/audio_resampler.h"
#include "frontend/sound/opl_log.h"
#include "frontend/sound/opl_render_command.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Result = test_support::RunResult;
using test_support::lines;
using test_support::slurp;

class CaptureCli : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }

    // Runs intro-capture in the test's folder; `prefix` may set variables.
    Result capture(const std::string& args, const std::string& prefix = "",
                   const std::string& program = INTRO_CAPTURE_EXE) const {
        return test_support::runShell("cd '" + dir_ + "' && " + prefix + " '" + program + "' " + args, dir_);
    }

    // What the folder holds, hidden temporaries included.
    std::vector<std::string> listing(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(sub.empty() ? dir_ : path(sub))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::ScratchDir scratch_{"capture-cli"};
    const std::string dir_ = scratch_.path().string();
};

// A 16-bit mono WAV's samples, read back with libsndfile.
std::vector<int16_t> wavSamples(const std::string& file) {
    SF_INFO info{};
    SNDFILE* wav = sf_open(file.c_str(), SFM_READ, &info);
    if (!wav) return {};
    std::vector<int16_t> samples(size_t(info.frames));
    samples.resize(size_t(sf_read_short(wav, samples.data(), sf_count_t(samples.size()))));
    sf_close(wav);
    return samples;
}

// FRAME PHASE ROW BEAT LINE
const std::regex kMainLine(R"((\d+) main (\d+) ([01]) (\d+|-))");
const std::regex kExitLine(R"((\d+) exit - 0 -)");

// A main phase that covers the embedded song once through: the intro, which
// plays once, and the loop of six positions (seven positions of 64 rows,
// about 49.2 s, after 0.15 s of start-up).
constexpr int kSongOnceThroughSeconds = 50;

TEST_F(CaptureCli, SameOptionsGiveTheSameBytes) {
    const std::string outputs = " --raw r.raw --wav a.wav --frame-log f.log --opl-log o.log --png png";
    ASSERT_EQ(capture("--frames 40" + outputs).status, 0);
    for (const char* name : {"r.raw", "a.wav", "f.log", "o.log", "png/frame-000001.png", "png/frame-000040.png"}) {
        fs::rename(path(name), path(std::string(name) + ".first"));
    }
    ASSERT_EQ(capture("--frames 40" + outputs).status, 0);
    for (const char* name : {"r.raw", "a.wav", "f.log", "o.log", "png/frame-000001.png", "png/frame-000040.png"}) {
        SCOPED_TRACE(name);
        const std::string first = slurp(path(std::string(name) + ".first"));
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(first == slurp(path(name)));
    }
}

TEST_F(CaptureCli, EveryFrameOfBothPhasesInEveryOutput) {
    const Result r = capture("--frames 3 --png png --raw r.raw --frame-log f.log --wav a.wav --rate 49716");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> log = lines(slurp(path("f.log")));
    ASSERT_GT(log.size(), 3u);
    // Three main-phase frames, then the fly-away to its end.
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(log[i]);
        std::smatch m;
        if (i < 3) {
            ASSERT_TRUE(std::regex_match(log[i], m, kMainLine));
        } else {
            ASSERT_TRUE(std::regex_match(log[i], m, kExitLine));
        }
        EXPECT_EQ(std::stoul(m[1]), i + 1);
    }
    const size_t frames = log.size();
    EXPECT_EQ(fs::file_size(path("r.raw")), frames * 64000);
    EXPECT_EQ(listing("png").size(), frames);
    EXPECT_TRUE(fs::exists(path("png/frame-000001.png")));
    EXPECT_TRUE(fs::exists(
        path("png/frame-" + std::string(6 - std::to_string(frames).size(), '0') + std::to_string(frames) + ".png")));
    // The sound lasts as long as the frames, frames/70 s of the chip's
    // samples, and the music's end: the stop's wait for two ticks of the
    // BIOS's timer, the first within the music's last period.
    const double seconds = double(fs::file_size(path("a.wav")) - 44) / 2 / 49716;
    const double tick = 65536.0 / 1193182;
    EXPECT_GT(seconds, double(frames) / 70 + tick);
    EXPECT_LE(seconds, double(frames) / 70 + 2 * tick);
    // A PNG is palettized and carries pHYs: PLTE and pHYs chunks before IDAT.
    const std::string png = slurp(path("png/frame-000002.png"));
    EXPECT_NE(png.find("PLTE"), std::string::npos);
    const size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_EQ(png.substr(phys + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));
    EXPECT_LT(phys, png.find("IDAT"));
}

TEST_F(CaptureCli, FrameLogFollowsTheBeatAndTheWords) {
    ASSERT_EQ(capture("--seconds 5 --frame-log f.log").status, 0);
    const std::vector<std::string> log = lines(slurp(path("f.log")));
    std::vector<int> beatLines;
    int previousRow = 0;
    for (size_t i = 0; i < 350; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(log[i], m, kMainLine)) << log[i];
        const int row = std::stoi(m[2]);
        EXPECT_TRUE(row == previousRow || row == (previousRow + 1) % 64) << log[i];
        previousRow = row;
        if (m[3] == "1") {
            EXPECT_EQ(row % 4, 0) << log[i];
            beatLines.push_back(std::stoi(m[4]));
        } else {
            EXPECT_EQ(m[4], "-");
        }
    }
    // The first frame is a beat showing line 0; the lines then follow in order.
    EXPECT_TRUE(std::regex_match(log[0], kMainLine));
    EXPECT_EQ(log[0].substr(0, 9), "1 main 0 ");
    ASSERT_GE(beatLines.size(), 10u);
    for (size_t i = 0; i < beatLines.size(); ++i) EXPECT_EQ(beatLines[i], int(i));
}

TEST_F(CaptureCli, WithoutTheSynthesizerOnlyTheFirstFrameIsABeat) {
    ASSERT_EQ(capture("--seconds 3 --no-synth --frame-log f.log --opl-log o.log").status, 0);
    const std::vector<std::string> log = lines(slurp(path("f.log")));
    ASSERT_GT(log.size(), 210u);
    EXPECT_EQ(log[0], "1 main 0 1 0");
    for (size_t i = 1; i < 210; ++i) EXPECT_EQ(log[i], std::to_string(i + 1) + " main 0 0 -");
    EXPECT_EQ(slurp(path("o.log")), "");  // no chip, no register writes
}

TEST_F(CaptureCli, EscapeAtEndsTheMainPhaseBeforeThatFrame) {
    struct Case {
        const char* args;
        size_t mainFrames;
        size_t allFrames;  // 0: not pinned
    };
    // From the start-up position the fly-away takes 136 frames.
    for (const Case& c : {Case{"--escape-at 1", 0, 136}, Case{"--frames 0", 0, 136}, Case{"--escape-at 5", 4, 0},
                          Case{"--frames 4", 4, 0}}) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(capture(std::string(c.args) + " --frame-log f.log").status, 0);
        const std::vector<std::string> log = lines(slurp(path("f.log")));
        const size_t main = size_t(std::count_if(
            log.begin(), log.end(), [](const std::string& l) { return std::regex_match(l, kMainLine); }));
        EXPECT_EQ(main, c.mainFrames);
        EXPECT_GT(log.size(), main + 50);  // the fly-away's frames follow and are counted
        EXPECT_TRUE(std::regex_match(log[main], kExitLine)) << log[main];
        EXPECT_EQ(log[main].substr(0, log[main].find(' ')), std::to_string(main + 1));
        if (c.allFrames) {
            EXPECT_EQ(log.size(), c.allFrames);
        }
    }
}

TEST_F(CaptureCli, OplLogFormat) {
    ASSERT_EQ(capture("--frames 100 --opl-log o.log").status, 0);
    const std::vector<std::string> log = lines(slurp(path("o.log")));
    ASSERT_GT(log.size(), 100u);
    const std::regex write(R"((\d+) ([0-9A-F]{2}) ([0-9A-F]{2}))");
    uint64_t previous = 0;
    for (const std::string& line : log) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, write)) << line;
        const uint64_t sample = std::stoull(m[1]);
        EXPECT_GE(sample, previous) << line;
        previous = sample;
    }
    // First the presence probe, then the reset, within start-up's first
    // milliseconds (the palette's port writes go before them).
    ASSERT_TRUE(std::regex_match(log[0], std::regex(R"(\d+ 02 01)"))) << log[0];
    ASSERT_TRUE(std::regex_match(log[1], std::regex(R"(\d+ 01 00)"))) << log[1];
    EXPECT_LT(std::stoull(log[0]), 49716 / 500);
}

// The register log holds every write at the sample it took effect: played
// again through a fresh chip it gives the very samples of the capture, to the
// end. The end is the music's own: after the fly-away the voices are let go
// and die away before the chip's reset, so the file ends in 20 ms of silence
// that no fade made, at the chip's rate and resampled.
TEST_F(CaptureCli, OplLogReplaysToTheCapturedSoundWhichEndsInSilence) {
    ASSERT_EQ(capture("--frames 200 --opl-log o.log --wav a.wav --rate 49716 --frame-log f.log").status, 0);
    std::ifstream logFile(path("o.log"));
    const std::vector<frontend::OplLogEntry> log = frontend::parseOplLog(logFile, "o.log");
    const std::vector<int16_t> captured = wavSamples(path("a.wav"));
    ASSERT_FALSE(captured.empty());
    std::vector<int16_t> replayed;
    frontend::renderOplLog(log, captured.size(), [&](const int16_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i) replayed.push_back(frontend::floatToPcm16(frontend::chipToFloat(s[i])));
    });
    EXPECT_TRUE(captured == replayed);

    // The fly-away ends with the song playing on: the release has something
    // to let die away.
    constexpr size_t kTwentyMs = 49716 / 50;
    const uint64_t frames = lines(slurp(path("f.log"))).size();
    const size_t lastFrameEnd = size_t(frames * 1193182 / 70 / 24);
    ASSERT_GT(captured.size(), lastFrameEnd + kTwentyMs);
    int songLevel = 0;
    for (size_t i = lastFrameEnd - kTwentyMs; i < lastFrameEnd; ++i)
        songLevel = std::max(songLevel, std::abs(int(captured[i])));
    EXPECT_GT(songLevel, 1000) << "the capture ended in a rest; the test shows nothing";
    for (const char* rate : {"49716", "48000", "44100"}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(capture(std::string("--frames 200 --wav b.wav --rate ") + rate).status, 0);
        const std::vector<int16_t> sound = wavSamples(path("b.wav"));
        const size_t twentyMs = size_t(std::stoi(rate) / 50);
        ASSERT_GT(sound.size(), twentyMs);
        EXPECT_TRUE(std::all_of(sound.end() - long(twentyMs), sound.end(), [](int16_t v) { return v == 0; }));
    }
}

// On a real PC each register write takes the driver's 28 status reads, about
// 29 us, more than a sample of the chip (20.1 us), so every write has a
// sample of its own and a key-off is always heard before the key-on behind it.
// Another chip fed the log then restarts every note as ours does.
TEST_F(CaptureCli, TheSongsRegisterLogSpacesTheWritesAsTheDriversWaitsDo) {
    ASSERT_EQ(capture("--seconds " + std::to_string(kSongOnceThroughSeconds) + " --opl-log o.log").status, 0);
    std::ifstream logFile(path("o.log"));
    const std::vector<frontend::OplLogEntry> log = frontend::parseOplLog(logFile, "o.log");
    ASSERT_GT(log.size(), 1000u);
    constexpr double kDriverWaitSamples = 28 * 1.0 / (1e6 / 49716);  // 28 reads of at least 1 us
    // The presence probe (register 2 = 1, at start and at stop) writes
    // without waits; every other write is the driver's.
    const auto probe = [](const frontend::OplLogEntry& w) { return w.reg == 0x02 && w.value == 0x01; };
    for (size_t i = 1; i < log.size(); ++i) {
        for (size_t back : {1u, 2u, 8u}) {
            if (i < back || std::any_of(log.begin() + long(i - back), log.begin() + long(i), probe)) continue;
            ASSERT_GE(double(log[i].sample - log[i - back].sample), std::floor(back * kDriverWaitSamples))
                << "write " << i << " and the one " << back << " before it";
        }
    }
    int restarts = 0;
    std::array<bool, 9> keyed{};
    std::array<uint64_t, 9> keyOffSample{};
    for (const frontend::OplLogEntry& w : log) {
        if (w.reg < 0xB0 || w.reg > 0xB8) continue;
        const int channel = w.reg - 0xB0;
        const bool on = w.value & 0x20;
        if (!on && keyed[channel]) keyOffSample[channel] = w.sample;
        if (on && !keyed[channel] && keyOffSample[channel] != 0) {
            ++restarts;
            ASSERT_GT(w.sample, keyOffSample[channel]) << "channel " << channel << " keyed off and on in one sample";
        }
        keyed[channel] = on;
    }
    EXPECT_GT(restarts, 500) << "the song re-strikes its notes and drums";
}

TEST_F(CaptureCli, HelpAndVersion) {
    const Result help = capture("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--frames N", "--seconds S", "--escape-at K", "--fps F", "--no-synth", "--video FILE",
                               "--png DIR", "--scale", "--raw FILE", "--wav FILE", "--rate R", "--frame-log FILE",
                               "--opl-log FILE", "--help", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Result version = capture("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("intro-capture \\d+\\.\\d+\\.\\d+\n"))) << version.out;
}

// The README shows each program's --help, indented as a code block.
TEST_F(CaptureCli, ReadmeShowsBothHelpTexts) {
    const std::string readme = slurp(README_PATH);
    ASSERT_FALSE(readme.empty());
    if (readme.find("OPTIONS_INTRO") != std::string::npos || readme.find("OPTIONS_CAPTURE") != std::string::npos) {
        GTEST_SKIP() << "the README still has its OPTIONS_ placeholders";
    }
    for (const char* program : {INTRO_EXE, INTRO_CAPTURE_EXE}) {
        SCOPED_TRACE(program);
        Result r;
        const std::string command = std::string("'") + program + "' --help >'" + path("help") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string indented;
        for (const std::string& line : lines(slurp(path("help"))))
            indented += line.empty() ? "\n" : "    " + line + "\n";
        EXPECT_NE(readme.find(indented), std::string::npos) << "README lacks, indented by four spaces:\n"
                                                            << indented;
    }
}

TEST_F(CaptureCli, BadCommandLinesSayWhatIsWrong) {
    for (const char* args : {"--frames x", "--bogus", "--frames 3 --seconds 2", "--rate 44100"}) {
        SCOPED_TRACE(args);
        const Result r = capture(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("intro-capture: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
}

// Found before the run: exit 2.
TEST_F(CaptureCli, UnwritableOutputFailsAndLeavesNothing) {
    for (const char* args :
         {"--raw missing/r.raw", "--wav missing/a.wav", "--frame-log f.log --opl-log missing/o.log",
          "--png missing/frames", "--raw f.log --png f.log", "--raw r.raw --video missing/v.mp4"}) {
        SCOPED_TRACE(args);
        if (std::string(args).find("--png f.log") != std::string::npos) {
            std::ofstream(path("f.log")) << "a file in the way\n";
        }
        const Result r = capture(std::string("--frames 2 ") + args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("intro-capture: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("missing") != std::string::npos ? r.err.find("missing") : r.err.find("f.log"),
                  std::string::npos)
            << r.err;
        std::vector<std::string> left = listing();
        left.erase(std::remove(left.begin(), left.end(), "f.log"), left.end());
        EXPECT_TRUE(left.empty()) << left.front();
        fs::remove(path("f.log"));
    }
}

TEST_F(CaptureCli, FullDiskFailsAndLeavesNothing) {
    // A file-size limit stands in for a full disk: writes past it fail (with
    // the signal that would end the program ignored, as a full disk sends none).
    for (const char* args : {"--frames 40 --raw r.raw", "--frames 40 --png frames",
                             "--frames 40 --wav a.wav --rate 49716", "--frames 3000 --frame-log f.log"}) {
        SCOPED_TRACE(args);
        const Result r = capture(args, "trap '' XFSZ; ulimit -f 16;");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("intro-capture: ", 0), 0u) << r.err;
        if (std::string(args).find("--png") != std::string::npos) {
            // The folder may stay, but no frame file is left half written.
            for (const std::string& name :
                 fs::exists(path("frames")) ? listing("frames") : std::vector<std::string>{}) {
                EXPECT_EQ(fs::file_size(path("frames/" + name)) > 0, true) << name;
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
            }
            fs::remove_all(path("frames"));
        } else {
            EXPECT_TRUE(listing().empty()) << listing().front();
        }
    }
}

TEST_F(CaptureCli, ReadOnlyFolderFailsAndLeavesNothing) {
    fs::create_directory(path("ro"));
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere, so the run drops to an unprivileged user there,
    // with a copy of the program that user can reach wherever the build is.
    const bool root = geteuid() == 0;
    const std::string asUser = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    std::string program = INTRO_CAPTURE_EXE;
    if (root) {
        program = path("intro-capture");
        fs::copy_file(INTRO_CAPTURE_EXE, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    for (const char* args : {"--raw ro/r.raw", "--wav ro/a.wav", "--png ro/frames"}) {
        SCOPED_TRACE(args);
        const Result r = capture(std::string("--frames 2 ") + args, asUser, program);
        EXPECT_EQ(r.status, 2);  // found before the run
        EXPECT_EQ(r.err.rfind("intro-capture: ", 0), 0u) << r.err;
        EXPECT_TRUE(listing("ro").empty());
    }
    fs::permissions(path("ro"), fs::perms::owner_all);
}

TEST_F(CaptureCli, TheSongsSoundNeverClipsAndHasNoOffset) {
    // The whole song, intro and loop, at the fixed output gain, through the resampler.
    const Result r = capture("--seconds " + std::to_string(kSongOnceThroughSeconds) + " --wav song.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(path("song.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> samples(size_t(info.frames) * info.channels);
    sf_read_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    double sum = 0, squares = 0;
    int atFullScale = 0;
    for (short v : samples) {
        sum += v;
        squares += double(v) * v;
        atFullScale += v >= 32767 || v <= -32767;
    }
    const double mean = sum / samples.size(), rms = std::sqrt(squares / samples.size());
    // Never at full scale, no offset (below -60 dBFS), and a normal level:
    // an RMS between -16 and -12 dBFS.
    EXPECT_EQ(atFullScale, 0);
    EXPECT_LT(std::abs(mean), 32768 * 0.001);
    EXPECT_GT(20 * std::log10(rms / 32768), -16.0);
    EXPECT_LT(20 * std::log10(rms / 32768), -12.0);
}

TEST_F(CaptureCli, VideoNeedsFfmpegAndFailsCleanlyWithout) {
    fs::create_directory(path("empty-bin"));
    const Result r = capture("--frames 2 --video v.mp4 --raw r.raw", "PATH='" + path("empty-bin") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"empty-bin"});
}

TEST_F(CaptureCli, FfmpegDyingMidwayLeavesNoOutputAtAll) {
    // An "ffmpeg" that reads a little and fails, as a full disk would make it.
    fs::create_directory(path("bin"));
    std::ofstream(path("bin/ffmpeg")) << "#!/bin/sh\nhead -c 100 >/dev/null\necho 'ffmpeg: disk full' >&2\nexit 1\n";
    fs::permissions(path("bin/ffmpeg"), fs::perms::owner_all);
    const Result r = capture("--frames 30 --video v.mp4 --raw r.raw --png png --wav a.wav",
                             "PATH='" + path("bin") + ":/usr/bin:/bin'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"bin"});
}

TEST_F(CaptureCli, VideoIsTheExactFourToThreePictureWithSound) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (Debian's ffmpeg package)";
    }
    const Result r = capture("--escape-at 1 --video v.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"v.mp4"});  // no temporaries left
    const std::string probe = path("probe.txt");
    ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,sample_rate "
                           "-of compact '" +
                           path("v.mp4") + "' >'" + probe + "'")
                              .c_str()),
              0);
    const std::string streams = slurp(probe);
    EXPECT_NE(streams.find("codec_name=h264|width=1600|height=1200|pix_fmt=yuv420p"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=aac|sample_rate=48000"), std::string::npos) << streams;
}

// ffmpeg picks its threads by the machine's cores and its pixel conversion
// by the processor unless told: the same options must give the same video
// on one core as on all of them.
TEST_F(CaptureCli, VideoIsTheSameOnOneCoreAsOnAll) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (Debian's ffmpeg package)";
    }
    ASSERT_EQ(capture("--escape-at 1 --video all.mp4").status, 0);
    ASSERT_EQ(capture("--escape-at 1 --video one.mp4", "taskset -c 0").status, 0);
    const std::string all = slurp(path("all.mp4"));
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all == slurp(path("one.mp4")));
}

}  // namespace
