// The WAV writer: format, fixed gain, atomic replacement, clean failures.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "frontend/sound/wav_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
struct TempDir {
    // Declared before path because members initialise in declaration order and path is taken from
    // scratch.
    test_support::ScratchDir scratch{"opl2-wav-test"};
    const fs::path path = scratch.path();
    // Counts direct entries of any kind, so a leftover temporary file shows up as one too many.
    size_t fileCount() const {
        return size_t(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

// Returns the samples interleaved. A file that won't open gives an empty vector, which fails the
// comparison with the callers' non-empty lists.
std::vector<int16_t> readBack(const fs::path& file, SF_INFO& info) {
    // libsndfile wants the format field zero when it opens a file for reading.
    info = SF_INFO{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return {};
    // A frame holds one sample per channel: 3 stereo frames need 6 values.
    std::vector<int16_t> samples(size_t(info.frames * info.channels));
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}

TEST(WavWriter, WritesSixteenBitPcmAtAnyRateUnscaled) {
    TempDir dir;
    // Both ends of the 16-bit range and the smallest steps around zero, so any gain, clipping or
    // dither changes a value.
    const std::vector<int16_t> mono = {0, 1, -1, 32767, -32768, 1234};
    for (int rate : {49716, 48000, 8000}) {
        fs::path file = dir.path / ("mono" + std::to_string(rate) + ".wav");
        std::string error;
        ASSERT_TRUE(frontend::writeWavFile(file, mono.data(), mono.size(), 1, rate, error)) << error;
        SF_INFO info;
        EXPECT_EQ(readBack(file, info), mono);
        EXPECT_EQ(info.samplerate, rate);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    const std::vector<int16_t> stereo = {1, -1, 2, -2, 100, -100};
    std::string error;
    // The length is in frames, not values: 3 frames of 2 channels cover the six samples.
    ASSERT_TRUE(frontend::writeWavFile(dir.path / "stereo.wav", stereo.data(), 3, 2, 44100, error)) << error;
    SF_INFO info;
    EXPECT_EQ(readBack(dir.path / "stereo.wav", info), stereo);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 3);
}

TEST(WavWriter, NothingAppearsUntilCommitAndAnAbandonedFileVanishes) {
    TempDir dir;
    fs::path file = dir.path / "out.wav";
    { std::ofstream(file) << "old contents"; }
    std::string error;
    {
        // The inner scope destroys this writer without a commit, which is what abandons the file.
        frontend::WavWriter writer;
        ASSERT_TRUE(writer.open(file, 1, 49716, error)) << error;
        const int16_t s[4] = {1, 2, 3, 4};
        ASSERT_TRUE(writer.write(s, 4, error)) << error;
        // "old contents" is 12 bytes with no newline; a WAV header alone is longer.
        EXPECT_EQ(fs::file_size(file), 12u);  // the old file is untouched so far
    }
    EXPECT_EQ(fs::file_size(file), 12u);
    EXPECT_EQ(dir.fileCount(), 1u);  // the temporary is gone
    {
        frontend::WavWriter writer;
        ASSERT_TRUE(writer.open(file, 1, 49716, error)) << error;
        const int16_t s[4] = {1, 2, 3, 4};
        ASSERT_TRUE(writer.write(s, 4, error)) << error;
        ASSERT_TRUE(writer.commit(error)) << error;
    }
    SF_INFO info;
    EXPECT_EQ(readBack(file, info), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(dir.fileCount(), 1u);
}

TEST(WavWriter, FailuresSayWhatWentWrong) {
    TempDir dir;
    frontend::WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(dir.path / "missing" / "out.wav", 1, 49716, error))
        << "opened a file in a missing folder";
    EXPECT_NE(error.find("does its folder exist"), std::string::npos) << error;
    // The folder exists here, so the refusal comes from the three channels, and below from the
    // zero rate.
    EXPECT_FALSE(writer.open(dir.path / "x.wav", 3, 49716, error));
    EXPECT_FALSE(writer.open(dir.path / "x.wav", 1, 0, error));
    // The writer is still alive, so the failed opens themselves must leave nothing behind, without
    // help from its destructor.
    EXPECT_EQ(dir.fileCount(), 0u);
}

}  // namespace
