// The window's picture read back from a real (virtual) X server, every way
// of presenting it: the palette, the sharp whole-number step, the 4:3 area
// and the black around it.
#include <gtest/gtest.h>  // before Xlib.h, whose None macro breaks it

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/picture/sharp_scaler.h"
#include "programs/intro/screen_window.h"

namespace {

struct Way {
    const char* name;
    const char* renderDriver;  // SDL_RENDER_DRIVER; empty: the intro's own choice
    const char* x11Scaling;    // INTRO_X11_SCALING: where the X11 path scales
    bool scaledByXServer;
};

// SDL's video on the X display, presenting one way, and given back after.
class OnX : public ::testing::Test {
protected:
    void startVideo(const char* renderDriver, const char* x11Scaling) {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the test runs under with_xvfb.sh)";
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderDriver);
        setenv("INTRO_X11_SCALING", x11Scaling, 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        videoStarted_ = true;
    }
    void TearDown() override {
        if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("INTRO_X11_SCALING");
    }

private:
    bool videoStarted_ = false;
};

class ScreenWindowOnX : public OnX, public ::testing::WithParamInterface<Way> {
protected:
    void SetUp() override { startVideo(GetParam().renderDriver, GetParam().x11Scaling); }
};

class ScreenWindowScaledHere : public OnX {
protected:
    void SetUp() override { startVideo("", "client"); }
};

// The window's pixels as 0xRRGGBB, read over a connection of the test's own.
std::vector<uint32_t> readWindow(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
    Display* display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr);
    std::vector<uint32_t> pixels;
    if (!display) return pixels;
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    EXPECT_NE(image, nullptr);
    if (image) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// Asks for the size and waits (up to 2 s) until the server has made it so.
::testing::AssertionResult resizeWindow(SDL_Window* window, int wantedWidth, int wantedHeight) {
    SDL_SetWindowSize(window, wantedWidth, wantedHeight);
    int width = 0, height = 0;
    for (int i = 0; i < 200 && (width != wantedWidth || height != wantedHeight); ++i) {
        SDL_PumpEvents();
        SDL_GetWindowSizeInPixels(window, &width, &height);
        SDL_Delay(10);
    }
    if (width == wantedWidth && height == wantedHeight) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the window is " << width << "x" << height << ", not " << wantedWidth << "x" << wantedHeight;
}

TEST_P(ScreenWindowOnX, PictureLandsSharpInTheLetterbox) {
    intro::ScreenWindow window;
    std::string error;
    ASSERT_TRUE(window.open("screen window test", false, error)) << error;
    EXPECT_EQ(window.scaledByXServer(), GetParam().scaledByXServer);
    EXPECT_EQ(window.scaledHereForX(), std::string(GetParam().x11Scaling) == "client");

    // 800x480: a 640x480 picture area at x = 80, black bars left and right.
    constexpr int kWidth = 800, kHeight = 480, kAreaX = 80;
    ASSERT_TRUE(resizeWindow(window.sdlWindow(), kWidth, kHeight));

    // Red left half, blue right half, one white VGA column at x = 100.
    std::vector<uint8_t> indices(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) indices[size_t(y) * 320 + x] = x == 100 ? 3 : (x < 160 ? 1 : 2);
    }
    machine::PcMachine::Dac dac{};
    dac[1] = {63, 0, 0};
    dac[2] = {0, 0, 63};
    dac[3] = {63, 63, 63};
    for (int frame = 0; frame < 3; ++frame) window.present(indices.data(), dac);
    window.finishPresenting();

    const std::vector<uint32_t> pixels = readWindow(window.sdlWindow(), kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    const auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + x]; };
    for (int y : {5, 240, 474}) {
        SCOPED_TRACE("row " + std::to_string(y));
        EXPECT_EQ(at(10, y), 0x000000u);
        EXPECT_EQ(at(kAreaX - 1, y), 0x000000u);
        EXPECT_EQ(at(kAreaX + 640, y), 0x000000u);
        EXPECT_EQ(at(kWidth - 1, y), 0x000000u);
        EXPECT_EQ(at(kAreaX + 50, y), 0xFF0000u);
        EXPECT_EQ(at(kAreaX + 600, y), 0x0000FFu);
        // Two window columns per VGA column across: column 100 is exactly two
        // white ones between red ones.
        EXPECT_EQ(at(kAreaX + 199, y), 0xFF0000u);
        EXPECT_EQ(at(kAreaX + 200, y), 0xFFFFFFu);
        EXPECT_EQ(at(kAreaX + 201, y), 0xFFFFFFu);
        EXPECT_EQ(at(kAreaX + 202, y), 0xFF0000u);
    }
}

// Scaled here, the window holds exactly the scaler's picture at the area's
// size, whether the server repeats whole VGA columns (1280 and 960 across:
// four and three window columns each) or only copies (1000 across).
TEST_F(ScreenWindowScaledHere, IsTheScalersPictureToThePixel) {
    intro::ScreenWindow window;
    std::string error;
    ASSERT_TRUE(window.open("screen window test", false, error)) << error;
    ASSERT_TRUE(window.scaledHereForX());

    // Every index, every colour: neighbours differ almost everywhere.
    std::vector<uint8_t> indices(320 * 200);
    uint32_t seed = 12345;
    for (uint8_t& index : indices) index = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    machine::PcMachine::Dac dac{};
    for (auto& entry : dac) {
        for (uint8_t& component : entry) component = uint8_t((seed = seed * 1103515245u + 12345u) >> 26);
    }
    const frontend::PixelPalette palette = frontend::pixelPaletteFromDac(dac);

    for (const auto& [kWidth, kHeight] : {std::pair{1280, 960}, {960, 720}, {1000, 750}}) {
        SCOPED_TRACE(std::to_string(kWidth) + "x" + std::to_string(kHeight));
        ASSERT_TRUE(resizeWindow(window.sdlWindow(), kWidth, kHeight));
        for (int frame = 0; frame < 2; ++frame) window.present(indices.data(), dac);
        window.finishPresenting();

        frontend::SharpScaler scaler;
        ASSERT_TRUE(scaler.resize(kWidth, kHeight));
        std::vector<uint32_t> expected(size_t(kWidth) * kHeight);
        scaler.scale(indices.data(), palette.data(), expected.data());
        const std::vector<uint32_t> pixels = readWindow(window.sdlWindow(), kWidth, kHeight);
        ASSERT_EQ(pixels.size(), expected.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != (expected[i] & 0xFFFFFFu) && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at x " << first % kWidth << ", y " << first / kWidth;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ScreenWindowOnX,
                         ::testing::Values(Way{"XServerScales", "", "server", true},
                                           Way{"ScaledHereIntoSharedMemory", "", "client", true},
                                           Way{"SdlSoftware", "software", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
