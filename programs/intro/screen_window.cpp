#include "programs/intro/screen_window.h"

#include <algorithm>
#include <cstring>

#include "frontend/picture/vga_picture.h"

namespace intro {

namespace {

constexpr int kStartScale = 4;  // 1280x960 where the desktop has room
// The 4:3 picture at one screen pixel per VGA column: 320x240.
constexpr int kUnitWidth = frontend::kVgaWidth;
constexpr int kUnitHeight = frontend::kVgaWidth * frontend::kAspectHeight / frontend::kAspectWidth;

// The largest window of up to kStartScale units that fits the desktop.
void startSize(int& width, int& height) {
    int scale = kStartScale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        while (scale > 1 && (kUnitWidth * scale > usable.w || kUnitHeight * scale > usable.h)) --scale;
    }
    width = kUnitWidth * scale;
    height = kUnitHeight * scale;
}

}  // namespace

ScreenWindow::~ScreenWindow() {
    x11_.reset();  // its pictures belong to the window
    if (intermediate_) SDL_DestroyTexture(intermediate_);
    if (screen_) SDL_DestroyTexture(screen_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

namespace {

// Whether the current OpenGL context draws on the CPU: Mesa's software
// rasterizers name themselves in GL_RENDERER.
bool openGlRendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
    if (!name) return false;
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software");
}

}  // namespace

bool ScreenWindow::open(const char* title, bool fullscreen, std::string& error) {
    int width, height;
    startSize(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kUnitWidth, kUnitHeight);
    // A renderer asked for by name is SDL's to give; otherwise, on X11, the
    // server scales the picture (SDL's renderers scale on the CPU wherever
    // OpenGL has no GPU behind it).
    const char* chosenRenderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool rendererChosen = chosenRenderer && *chosenRenderer;
    std::string why;
    if (!rendererChosen) {
        x11_ = X11Presenter::create(window_, why);
        if (x11_) return true;
    }
    if (openRenderer(error)) return true;
    // SDL draws on screens of 15 to 32 bits but for 30; the X server's own
    // Render extension takes any other of true colour (30). A screen of
    // palette colours (8 bits) shows its colours only through a colour map
    // that the window manager may or may not install: not drawn on.
    if (!rendererChosen) {
        x11_ = X11Presenter::create(window_, why, X11Presenter::Depths::anyTrueColor);
        if (x11_) return true;
    }
    const int bits = int(SDL_BITSPERPIXEL(SDL_GetWindowPixelFormat(window_)));
    const std::string screen = bits > 0 ? "the screen's pixels are " + std::to_string(bits) + " bits deep" : why;
    error += " (" + screen + "; run the X server at a depth of 15 to 32 bits, 24 as usual, or use intro-capture)";
    return false;
}

bool ScreenWindow::openRenderer(std::string& error) {
    // No vsync: the frames keep the VGA's 70 Hz, not the monitor's rate.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && openGlRendersInSoftware(renderer_)) {
        // Without a GPU, SDL's own software renderer costs a fifth of the CPU
        // that a software OpenGL (Mesa's llvmpipe, as under Xvfb) takes.
        // Its window surface must go to X directly as well, not through GL.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        if (info.max_texture_width > 0 && info.max_texture_height > 0) {
            maxTextureSize_ = int(std::min(info.max_texture_width, info.max_texture_height));
        }
        targetsSupported_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    }
    screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                frontend::kVgaWidth, frontend::kVgaHeight);
    if (!screen_) {
        error = std::string("cannot make the screen texture: ") + SDL_GetError();
        return false;
    }
    // Without render targets the picture goes straight to the window, smoothly.
    SDL_SetTextureScaleMode(screen_, targetsSupported_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

bool ScreenWindow::prepareIntermediate(const UpscaleFactors& factors) {
    if (intermediate_ && factors == intermediateFactors_) return true;
    if (intermediate_) SDL_DestroyTexture(intermediate_);
    intermediate_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      frontend::kVgaWidth * factors.x, frontend::kVgaHeight * factors.y);
    if (!intermediate_) return false;
    SDL_SetTextureScaleMode(intermediate_, SDL_ScaleModeLinear);
    intermediateFactors_ = factors;
    return true;
}

void ScreenWindow::present(const uint8_t* vgaIndices, const machine::PcMachine::Dac& dac) {
    const frontend::PixelPalette palette = frontend::pixelPaletteFromDac(dac);
    if (x11_) {
        x11_->present(vgaIndices, palette);
        return;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(screen_, nullptr, &pixels, &pitch) != 0) return;
    // One call for the whole screen where the rows lie end to end: each call
    // sets up its lookup tables anew.
    constexpr int kRowBytes = frontend::kVgaWidth * int(sizeof(uint32_t));
    const int rowsPerCall = pitch == kRowBytes ? frontend::kVgaHeight : 1;
    for (int y = 0; y < frontend::kVgaHeight; y += rowsPerCall) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        frontend::indicesToPixels(vgaIndices + y * frontend::kVgaWidth, size_t(frontend::kVgaWidth) * rowsPerCall,
                                  palette, row);
    }
    SDL_UnlockTexture(screen_);

    int outputWidth, outputHeight;
    if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) return;
    const Rect area = letterbox(outputWidth, outputHeight);
    const SDL_Rect destination{area.x, area.y, area.width, area.height};
    SDL_Texture* source = screen_;
    if (targetsSupported_ && prepareIntermediate(upscaleFactorsFor(area, maxTextureSize_)) &&
        SDL_SetRenderTarget(renderer_, intermediate_) == 0) {
        SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        source = intermediate_;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &destination);
    SDL_RenderPresent(renderer_);
}

void ScreenWindow::finishPresenting() {
    // SDL's renderers are done when RenderPresent returns.
    if (x11_) x11_->finish();
}

void ScreenWindow::toggleFullscreen() {
    const bool isFullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, isFullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace intro
