// The decisions of the front ends, as pure functions and small writers:
// fractions and frame clocks, the pacing schedule, and the files (whole or
// not at all, PNG) and resampling.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frontend/frame_pacer.h"
#include "frontend/frame_rate.h"
#include "frontend/output/output_file.h"
#include "frontend/picture/png_writer.h"
#include "frontend/picture/vga_picture.h"
#include "frontend/sound/audio_resampler.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using frontend::Fraction;

namespace {

// A fresh folder per test, removed afterwards.
class TempDir : public test_support::ScratchDir {
public:
    TempDir() : ScratchDir("frontend-test") {}
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(path()), fs::directory_iterator()));
    }
};

using test_support::slurpBytes;

// ---- Fractions and frame clocks ------------------------------------------------------

TEST(FrameRate, ParsesIntegersDecimalsAndFractions) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t numerator, denominator;
    };
    const Case cases[] = {
        {"70", true, 70, 1},
        {"70.086", true, 35043, 500},
        {"30000/1001", true, 30000, 1001},
        {"0.5", true, 1, 2},
        {".5", true, 1, 2},
        {"60/2", true, 30, 1},
        {"0", false, 0, 0},
        {"", false, 0, 0},
        {"-1", false, 0, 0},
        {"1e3", false, 0, 0},
        {"70.", false, 0, 0},
        {"1/0", false, 0, 0},
        {"abc", false, 0, 0},
        {" 70", false, 0, 0},
        {"4294967296", false, 0, 0},
        {"1.0000000001", false, 0, 0},
        // Every decimal of at most nine places below 2^32, however long its digits.
        {"9999.99999999", true, 999999999999, 100000000},
        {"4294967295.5", true, 8589934591, 2},
        {"4294967296.5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = frontend::parsePositiveFraction(c.text);
        ASSERT_EQ(f.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(f->numerator, c.numerator);
        EXPECT_EQ(f->denominator, c.denominator);
    }
    EXPECT_TRUE(frontend::parseNonNegativeFraction("0").has_value());
    // A maximum is compared exactly: the bound itself passes, a hair above it not.
    EXPECT_TRUE(frontend::parsePositiveFraction("10000", 10000).has_value());
    EXPECT_FALSE(frontend::parsePositiveFraction("10000.000000001", 10000).has_value());
    EXPECT_FALSE(frontend::parsePositiveFraction("20001/2", 10000).has_value());
    EXPECT_TRUE(frontend::parseNonNegativeFraction("0", 0).has_value());
    EXPECT_FALSE(frontend::parseNonNegativeFraction("1/4294967295", 0).has_value());
}

TEST(FrameRate, FrameEndsAreExactWithNoDrift) {
    const Fraction seventy{70, 1};
    EXPECT_EQ(frontend::pitClocksAtFrameEnd(0, seventy), 0u);
    EXPECT_EQ(frontend::pitClocksAtFrameEnd(1, seventy), 1193182u / 70);
    EXPECT_EQ(frontend::pitClocksAtFrameEnd(70, seventy), 1193182u);                  // one second, exactly
    EXPECT_EQ(frontend::pitClocksAtFrameEnd(70 * 3600, seventy), 1193182ull * 3600);  // an hour, exactly
    // The VGA's own rate: 70.086... frames make 1 193 182 clocks after
    // 25 175 000 / 359 200 of them, whatever the rounding of single frames.
    const Fraction vga = frontend::kVgaRefreshRate;
    EXPECT_EQ(frontend::pitClocksAtFrameEnd(25175000 / 50, vga), 1193182ull * 359200 / 50);
    EXPECT_EQ(frontend::nanosecondsAtFrameEnd(30000, Fraction{30000, 1001}), 1001000000000ull);
}

TEST(FrameRate, SecondsRoundToTheNearestWholeFrame) {
    EXPECT_EQ(frontend::framesInSeconds({60, 1}, {70, 1}), 4200u);
    EXPECT_EQ(frontend::framesInSeconds({1, 140}, {70, 1}), 1u);  // half a frame rounds up
    EXPECT_EQ(frontend::framesInSeconds({1, 141}, {70, 1}), 0u);
    EXPECT_EQ(frontend::framesInSeconds({0, 1}, {70, 1}), 0u);
}

// ---- Pacing schedule ----------------------------------------------------------------------------

TEST(FramePacer, KeepsTheScheduleAndRestartsWhenFarBehind) {
    using namespace std::chrono;
    frontend::FramePacer pacer(Fraction{50, 1});  // 20 ms a frame
    const auto t0 = frontend::FramePacer::Clock::time_point{} + seconds(100);
    EXPECT_EQ(pacer.nextDeadline(t0), t0 + milliseconds(20));
    // A frame that ran long does not move the schedule...
    EXPECT_EQ(pacer.nextDeadline(t0 + milliseconds(35)), t0 + milliseconds(40));
    // ...a stall of many frames starts it afresh.
    EXPECT_EQ(pacer.nextDeadline(t0 + seconds(2)), t0 + seconds(2) + milliseconds(20));
}

TEST(FramePacer, AStopCutsEvenAHundredSecondFrameShort) {
    using Clock = frontend::FramePacer::Clock;
    frontend::FramePacer pacer(Fraction{1, 100});  // 0.01 frames a second
    int asked = 0;
    EXPECT_FALSE(pacer.waitForFrameEnd([&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);  // asked once a slice, not once a frame
    // The next frame then gets a whole slot of its own.
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(pacer.nextDeadline(now), now + std::chrono::seconds(100));
}

// ---- Files -----------------------------------------------------------------------------------------

TEST(OutputFile, AppearsOnlyOnCommit) {
    TempDir dir;
    std::string error;
    const auto target = [&](const std::string& name) {
        frontend::OutputTarget t;
        EXPECT_TRUE(frontend::resolveOutput(dir.file(name), t, error)) << error;
        return t;
    };
    {
        frontend::OutputFile f;
        ASSERT_TRUE(f.open(target("a.bin"), error)) << error;
        ASSERT_TRUE(f.write("abc", 3));
        EXPECT_FALSE(fs::exists(dir.file("a.bin")));
        ASSERT_TRUE(f.commit(error)) << error;
    }
    EXPECT_EQ(slurpBytes(dir.file("a.bin")), (std::vector<uint8_t>{'a', 'b', 'c'}));
    {
        frontend::OutputFile f;
        ASSERT_TRUE(f.open(target("b.bin"), error));
        f.write("x", 1);
    }  // never committed
    EXPECT_EQ(dir.entries(), 1u);
    frontend::OutputTarget missing;
    EXPECT_FALSE(frontend::resolveOutput(dir.file("missing/c.bin"), missing, error));
    EXPECT_NE(error.find("missing/c.bin"), std::string::npos) << error;
}

// Reads back what libpng sees: size, palette size, pHYs.
struct PngFacts {
    png_uint_32 width = 0, height = 0, xPerUnit = 0, yPerUnit = 0;
    int colourType = -1, paletteEntries = 0, unit = -1;
    std::vector<uint8_t> firstRow;
};

PngFacts readPng(const std::string& path) {
    PngFacts facts;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return facts;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        facts.width = png_get_image_width(png, info);
        facts.height = png_get_image_height(png, info);
        facts.colourType = png_get_color_type(png, info);
        png_colorp palette;
        png_get_PLTE(png, info, &palette, &facts.paletteEntries);
        png_get_pHYs(png, info, &facts.xPerUnit, &facts.yPerUnit, &facts.unit);
        facts.firstRow.resize(facts.width);
        png_read_row(png, facts.firstRow.data(), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return facts;
}

TEST(PngWriter, PalettizedWithThePixelAspect) {
    TempDir dir;
    std::vector<uint8_t> indices(320 * 200);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 50);
    frontend::Palette8 palette{};
    std::string error;
    ASSERT_TRUE(frontend::writePalettedPng(dir.file("f.png"),
                                           {indices.data(), 320, 200, &palette, frontend::kVgaPixelAspect}, error))
        << error;
    const PngFacts facts = readPng(dir.file("f.png"));
    EXPECT_EQ(facts.width, 320u);
    EXPECT_EQ(facts.height, 200u);
    EXPECT_EQ(facts.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(facts.paletteEntries, 256);
    // A pixel 5 wide and 6 tall: 6 pixels per unit across, 5 down.
    EXPECT_EQ(facts.xPerUnit, 6u);
    EXPECT_EQ(facts.yPerUnit, 5u);
    EXPECT_EQ(facts.firstRow, std::vector<uint8_t>(indices.begin(), indices.begin() + 320));
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(VgaPicture, DacWideningAndUpscale) {
    EXPECT_EQ(frontend::widenDacComponent(0), 0);
    EXPECT_EQ(frontend::widenDacComponent(63), 255);
    EXPECT_EQ(frontend::widenDacComponent(32), 130);
    std::vector<uint8_t> indices(320 * 200, 0);
    indices[320 * 1 + 2] = 7;  // pixel (2, 1)
    std::vector<uint8_t> big;
    frontend::upscaleIndices(indices.data(), 5, 6, big);
    ASSERT_EQ(big.size(), 1600u * 1200u);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(big[size_t(y) * 1600 + x], (x >= 10 && x < 15 && y >= 6 && y < 12) ? 7 : 0) << x << "," << y;
        }
    }
}

TEST(VgaPicture, PixelsThroughAnyPaletteMatchThePlainLoop) {
    // Whole 32-bit entries of every value, all 256 indices, lengths with and
    // without a tail past the last 64 pixels, destinations on and off a
    // 64-byte boundary (the fast form streams only to aligned ones).
    std::mt19937 random(7);
    frontend::PixelPalette palette;
    for (auto& entry : palette) entry = random();
    std::vector<uint8_t> indices(64000 + 100);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = i < 256 ? uint8_t(i) : uint8_t(random());
    const auto aligned = [](std::vector<uint32_t>& store) {
        return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t(63));
    };
    for (size_t count : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(320), size_t(64000), size_t(64077)}) {
        for (size_t offset : {size_t(0), size_t(1)}) {
            std::vector<uint32_t> fastStore(count + 32, 0), plainStore(count + 32, 0);
            uint32_t* fast = aligned(fastStore) + offset;
            uint32_t* plain = aligned(plainStore) + offset;
            frontend::indicesToPixels(indices.data() + offset, count, palette, fast);
            frontend::indicesToPixelsPlain(indices.data() + offset, count, palette, plain);
            EXPECT_TRUE(std::equal(fast, fast + count + 1, plain)) << count << " pixels, offset " << offset;
            EXPECT_EQ(fast[count], 0u) << "written past the end";
        }
    }
    // Rows through the palette and mixed two by two: widths that take the
    // fast form and one that does not, the lightest and heaviest weights;
    // mixes out of order (the rows and the mixes made apart) and of
    // neighbours top to bottom (each row looked up once for both).
    const frontend::RowMix scattered[] = {{0, 1, 1, 2}, {3, 4, 255, 0}, {5, 6, 128, 1}, {1, 2, 77, 3}};
    const frontend::RowMix neighbours[] = {{0, 1, 1, 0}, {2, 3, 255, 1}, {2, 3, 77, 2}, {5, 6, 128, 3}};
    for (const frontend::RowMix* mixes : {scattered, neighbours}) {
        for (size_t width : {size_t(320), size_t(1280), size_t(100)}) {
            constexpr size_t kRows = 7;
            std::vector<uint32_t> fastStore(width * (kRows + 4) + 16, 0), plainRows(width * kRows, 0),
                plain(width * 4, 0);
            uint32_t* fastRows = aligned(fastStore);
            uint32_t* fast = fastRows + width * kRows;
            frontend::indicesAndMixedRowsToPixels(indices.data(), width, kRows, mixes, 4, palette, fastRows, fast);
            frontend::indicesToPixelsPlain(indices.data(), width * kRows, palette, plainRows.data());
            frontend::mixedRowsToPixelsPlain(indices.data(), width, mixes, 4, palette, plain.data());
            const char* which = mixes == scattered ? " wide, scattered" : " wide, neighbours";
            EXPECT_TRUE(std::equal(plainRows.begin(), plainRows.end(), fastRows)) << width << which;
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), fast)) << width << which;
            if (mixes != scattered) continue;
            const uint32_t a = palette[indices[5 * width]], b = palette[indices[6 * width]];
            EXPECT_EQ(plain[width] & 0xFF, (((a & 0xFF) * 128 + (b & 0xFF) * 128 + 128) >> 8)) << width << " wide";
        }
    }
    machine::PcMachine::Dac dac{};
    dac[5] = {63, 32, 0};
    EXPECT_EQ(frontend::pixelPaletteFromDac(dac)[5], 0xFFFF8200u);
    EXPECT_EQ(frontend::pixelPaletteFromDac(dac)[0], 0xFF000000u);
}

TEST(FileResampler, ChipRatePassesThroughAndOthersKeepTheDuration) {
    std::vector<int16_t> tone(49716);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 100) * 100);
    std::vector<int16_t> out;
    std::string error;
    frontend::FileResampler chip(49716);
    ASSERT_TRUE(chip.passesThrough());
    ASSERT_TRUE(chip.process(tone.data(), 10, out, error)) << error;
    EXPECT_EQ(out[3], frontend::floatToPcm16(frontend::chipToFloat(tone[3])));

    // One second of the chip (49 715.9 samples) is one second at 48 kHz,
    // fed in uneven pieces.
    out.clear();
    frontend::FileResampler to48k(48000);
    size_t fed = 0;
    for (size_t piece : {1u, 700u, 13000u, 35000u, 1015u}) {
        ASSERT_TRUE(to48k.process(tone.data() + fed, piece, out, error)) << error;
        fed += piece;
    }
    ASSERT_TRUE(to48k.finish(out, error)) << error;
    EXPECT_NEAR(double(out.size()), 49716 * 48000.0 / opl2::kSampleRateHz, 2.0);
}

// The top of the chip's band survives 49 716 -> 48 000 Hz: the level of a
// pure tone, and nothing else beside it (the images a converter folds back
// below 24 kHz). A linear or sample-and-hold converter loses 3 to 6 dB of a
// 22 kHz tone and leaves images as loud as the tone.
TEST(FileResampler, HighTonesKeepTheirLevelAndLeaveNoImages) {
    constexpr double kOutputRateHz = 48000;
    constexpr double kAmplitude = 0.5;  // after the output gain
    for (double toneHz : {1000.0, 10000.0, 20000.0, 22000.0}) {
        SCOPED_TRACE(toneHz);
        std::vector<int16_t> tone(2 * 49716);
        for (size_t i = 0; i < tone.size(); ++i) {
            const double phase = 2 * M_PI * toneHz * double(i) / opl2::kSampleRateHz;
            tone[i] = int16_t(std::lrint(kAmplitude / frontend::kOutputGain * 32768 * std::sin(phase)));
        }
        frontend::FileResampler to48k(48000);
        std::vector<int16_t> out;
        std::string error;
        ASSERT_TRUE(to48k.process(tone.data(), tone.size(), out, error)) << error;
        ASSERT_TRUE(to48k.finish(out, error)) << error;

        // Least squares of a sine at the tone's frequency over the steady
        // middle; what it leaves is everything the converter added.
        constexpr size_t kFirst = 4096, kCount = 65536;
        ASSERT_GE(out.size(), kFirst + kCount);
        double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0, xx = 0;
        for (size_t i = kFirst; i < kFirst + kCount; ++i) {
            const double x = out[i] / 32768.0;
            const double c = std::cos(2 * M_PI * toneHz * double(i) / kOutputRateHz);
            const double s = std::sin(2 * M_PI * toneHz * double(i) / kOutputRateHz);
            cc += c * c, ss += s * s, cs += c * s, xc += x * c, xs += x * s, xx += x * x;
        }
        const double det = cc * ss - cs * cs;
        const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
        const double toneAmplitude = std::hypot(a, b);
        const double restPower = (xx - (a * xc + b * xs)) / kCount;
        EXPECT_NEAR(20 * std::log10(toneAmplitude / kAmplitude), 0.0, 0.1) << "dB of the tone's level lost";
        // The floor is the 16-bit input's own noise, about -86 dB.
        EXPECT_LT(10 * std::log10(restPower / (toneAmplitude * toneAmplitude / 2)), -75.0)
            << "dB of images and noise against the tone";
    }
}

TEST(FileResampler, ClipsInsteadOfWrapping) {
    EXPECT_EQ(frontend::floatToPcm16(2.0f), 32767);
    EXPECT_EQ(frontend::floatToPcm16(-2.0f), -32768);
    EXPECT_EQ(frontend::floatToPcm16(0.5f), 16384);
}

}  // namespace
