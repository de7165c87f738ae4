#include "programs/intro/x11_presenter.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/picture/sharp_scaler.h"

namespace intro {

namespace {

using frontend::kVgaHeight;
using frontend::kVgaWidth;

// Larger intermediates than this gain nothing visible and cost the server.
constexpr int kMaxIntermediateSize = 4096;

// SDL's X error handler ends the program on any error, so the requests that
// may fail on a working display (shared memory with a remote server, or one
// that refuses pixmaps on it) are tried under a handler of our own.
bool xErrorSeen = false;
int noteXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// Makes `request` and waits for the server's answer; false if it refused.
template <typename Request>
bool serverAccepts(Display* display, Request request) {
    XSync(display, False);
    xErrorSeen = false;
    auto previous = XSetErrorHandler(&noteXError);
    const bool made = request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return made && !xErrorSeen;
}

XTransform scaleTransform(double x, double y) {
    XTransform t{};
    t.matrix[0][0] = XDoubleToFixed(x);
    t.matrix[1][1] = XDoubleToFixed(y);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    return t;
}

bool pixmapsOf24BitsIn32(Display* display) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) found |= formats[i].depth == 24 && formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    return found;
}

Bool isEventOfType(Display*, XEvent* event, XPointer type) { return event->type == *reinterpret_cast<int*>(type); }

// Where the picture is scaled. The server's Render extension does it in one
// request from a 320x200 upload, which is cheapest where the server has a GPU
// to do it on, or sits across a network; without a GPU (Xvfb, Xvnc, an X
// server on a plain framebuffer) pixman's smooth step costs it several times
// what the sharp scaler here does, writing the rows and the blended rows once
// into memory the server only repeats and copies. A server with a GPU offers
// DRI3 (direct rendering for its clients); one without shared memory is
// remote.
// INTRO_X11_SCALING=server or client decides by hand (to measure both).
bool scaleOnClient(Display* display, bool sharedMemory) {
    const char* choice = std::getenv("INTRO_X11_SCALING");
    if (choice && std::strcmp(choice, "server") == 0) return false;
    if (choice && std::strcmp(choice, "client") == 0) return sharedMemory;
    int opcode, event, error;
    const bool gpu = XQueryExtension(display, "DRI3", &opcode, &event, &error);
    return sharedMemory && !gpu;
}

}  // namespace

struct X11Presenter::Resources {
    // A connection of our own: SDL's event loop never sees (and drops) the
    // server's word that an upload is done, and SDL's requests never wait for ours.
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    bool ownMasks = false;  // the visual is not 24-bit: the images say 0x00RRGGBB themselves
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    int uploadDoneEvent = 0;          // ShmCompletion on this connection
    std::vector<uint32_t> ownPixels;  // the image's pixels where memory is not shared
    Pixmap source = 0;
    GC gc = nullptr;
    XRenderPictFormat* rgb24 = nullptr;
    Picture sourcePicture = 0;
    Pixmap intermediate = 0;
    Picture intermediatePicture = 0;
    UpscaleFactors factors{0, 0};
    Picture windowPicture = 0;
    Rect area{0, 0, 0, 0};
    bool framePending = false;
    // Scaled here. Where the server lands every window row that is one
    // source row on that row as it repeats rows with Render's nearest
    // filter (every height a window has, up to 2648), in parts: the image
    // holds the source rows scaled across (`rows`, the picture's height) and
    // below them the blended rows at their own rows (`blends`, the area's
    // height; only those rows are written); the server repeats the first
    // onto the window's rows that are one source row and copies the second
    // onto the rest, each through the window clipped to its rows. Across,
    // where the area is a whole multiple of the picture's width (1280 in the
    // default window) the rows are the picture's own 320 pixels and the
    // server repeats those as well. Otherwise the image is the whole picture
    // at the area's size, put on the window.
    bool clientScaling = false;
    GC windowGc = nullptr;
    frontend::SharpScaler scaler;
    Pixmap rows = 0, blends = 0;
    Picture rowsPicture = 0, blendsPicture = 0;
    Picture sourceRowsTarget = 0, blendedRowsTarget = 0;
    XRenderPictFormat* windowFormat = nullptr;
    // A 1x1 pixmap: a put onto it after the frame's requests brings the
    // server's word (ShmCompletion) that it has done them all, without a
    // round trip to wait for.
    Pixmap doneMarker = 0;

    ~Resources() {
        if (!display) return;
        if (windowPicture) XRenderFreePicture(display, windowPicture);
        dropParts();
        if (doneMarker) XFreePixmap(display, doneMarker);
        if (intermediatePicture) XRenderFreePicture(display, intermediatePicture);
        if (intermediate) XFreePixmap(display, intermediate);
        if (sourcePicture) XRenderFreePicture(display, sourcePicture);
        if (gc) XFreeGC(display, gc);
        if (windowGc) XFreeGC(display, windowGc);
        if (source) XFreePixmap(display, source);
        dropImage();
        XCloseDisplay(display);
    }

    // A width x height image of 32-bit pixels, in shared memory where the
    // server can attach it (or in our own memory, sent with each put). The
    // server attaches it read-only unless a pixmap is to be made on it.
    bool makeImage(int width, int height, bool wantShared, bool forPixmap = false) {
        dropImage();
        if (wantShared && XShmQueryExtension(display)) {
            image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &shm, unsigned(width), unsigned(height));
            if (image) {
                shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
                if (shm.shmid >= 0) {
                    void* address = shmat(shm.shmid, nullptr, 0);
                    if (address != reinterpret_cast<void*>(-1)) {
                        shm.shmaddr = image->data = static_cast<char*>(address);
                        shm.readOnly = forPixmap ? False : True;
                        shared = serverAccepts(display, [&] { return XShmAttach(display, &shm) != 0; });
                        uploadDoneEvent = XShmGetEventBase(display) + ShmCompletion;
                    }
                    // Gone by itself once both sides have let go.
                    shmctl(shm.shmid, IPC_RMID, nullptr);
                }
                if (!shared) dropImage();
            }
        }
        if (!image) {
            ownPixels.assign(size_t(width) * size_t(height), 0);
            image = XCreateImage(display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(ownPixels.data()),
                                 unsigned(width), unsigned(height), 32, width * 4);
        }
        constexpr int kClientByteOrder = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
        // The images only ever go onto 24-bit pixmaps read as RGB24 pictures:
        // their masks are that format's, whatever the window's visual says.
        if (image && ownMasks) {
            image->red_mask = 0xFF0000;
            image->green_mask = 0xFF00;
            image->blue_mask = 0xFF;
        }
        return image && image->bits_per_pixel == 32 && image->byte_order == kClientByteOrder &&
               image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
               image->bytes_per_line == width * 4;
    }

    void dropImage() {
        if (shared) {
            XShmDetach(display, &shm);
            shared = false;
        }
        XSync(display, False);
        if (shm.shmaddr) shmdt(shm.shmaddr);
        shm.shmaddr = nullptr;
        if (image) {
            image->data = nullptr;  // never the image's to free
            XDestroyImage(image);
            image = nullptr;
        }
        framePending = false;
    }

    void dropParts() {
        for (Picture* picture : {&rowsPicture, &blendsPicture, &sourceRowsTarget, &blendedRowsTarget}) {
            if (*picture) XRenderFreePicture(display, *picture);
            *picture = 0;
        }
        for (Pixmap* pixmap : {&rows, &blends}) {
            if (*pixmap) XFreePixmap(display, *pixmap);
            *pixmap = 0;
        }
    }

    bool sharedPixmaps() {
        int major, minor;
        Bool pixmaps = False;
        return shared && XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps &&
               XShmPixmapFormat(display) == ZPixmap;
    }

    // The window as a picture, clipped to the rows of `area` for which
    // `wanted(y)` holds (y from the area's top).
    template <typename Wanted>
    Picture windowRows(const Rect& area, Wanted wanted) {
        std::vector<XRectangle> runs;
        for (int y = 0; y < area.height; ++y) {
            if (!wanted(y)) continue;
            if (!runs.empty() && runs.back().y + runs.back().height == area.y + y) {
                ++runs.back().height;
            } else {
                runs.push_back({int16_t(area.x), int16_t(area.y + y), uint16_t(area.width), 1});
            }
        }
        Picture picture = XRenderCreatePicture(display, window, windowFormat, 0, nullptr);
        XRenderSetPictureClipRectangles(display, picture, 0, 0, runs.data(), int(runs.size()));
        return picture;
    }

    // The parts (see `rows`) for `area`, on the image as the scaler has
    // been sized for it. False, with nothing made, where the server cannot
    // make pixmaps on shared memory.
    bool makeParts(const Rect& area) {
        dropParts();
        const int width = scaler.width();
        const bool made = sharedPixmaps() && serverAccepts(display, [&] {
                              rows = XShmCreatePixmap(display, window, image->data, &shm, unsigned(width),
                                                      unsigned(frontend::kVgaHeight), 24);
                              blends = XShmCreatePixmap(display, window,
                                                        image->data + size_t(width) * frontend::kVgaHeight * 4, &shm,
                                                        unsigned(width), unsigned(area.height), 24);
                              return rows != 0 && blends != 0;
                          });
        if (!made) {
            dropParts();
            return false;
        }
        rowsPicture = XRenderCreatePicture(display, rows, rgb24, 0, nullptr);
        XRenderSetPictureFilter(display, rowsPicture, FilterNearest, nullptr, 0);
        XTransform repeat = scaleTransform(double(width) / area.width, double(frontend::kVgaHeight) / area.height);
        XRenderSetPictureTransform(display, rowsPicture, &repeat);
        blendsPicture = XRenderCreatePicture(display, blends, rgb24, 0, nullptr);
        XRenderSetPictureFilter(display, blendsPicture, FilterNearest, nullptr, 0);
        XTransform across = scaleTransform(double(width) / area.width, 1.0);
        XRenderSetPictureTransform(display, blendsPicture, &across);
        sourceRowsTarget = windowRows(area, [&](int y) { return scaler.rowTap(y).weight == 0; });
        blendedRowsTarget = windowRows(area, [&](int y) { return scaler.rowTap(y).weight != 0; });
        return true;
    }

    // Asks the server to say when it has done every request so far: a
    // one-pixel put from the shared image, whose completion it reports.
    void askToBeToldWhenDone() {
        if (!doneMarker) doneMarker = XCreatePixmap(display, window, 1, 1, 24);
        XShmPutImage(display, doneMarker, windowGc, image, 0, 0, 0, 0, 1, 1, True);
        framePending = true;
    }

    // Until the server says it is done with the last put, the image is its.
    void waitForUpload() {
        if (!framePending || !shared) return;
        XEvent done;
        if (!XCheckTypedEvent(display, uploadDoneEvent, &done)) {
            XIfEvent(display, &done, &isEventOfType, reinterpret_cast<XPointer>(&uploadDoneEvent));
        }
        framePending = false;
    }
};

std::unique_ptr<X11Presenter> X11Presenter::create(SDL_Window* window, std::string& why, Depths depths) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        why = "not an X11 window";
        return nullptr;
    }
    auto x = std::make_unique<Resources>();
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) {
        why = "cannot open a second connection to the X server";
        return nullptr;
    }
    x->display = display;  // from here on the destructor gives everything back
    x->window = info.info.x11.window;

    int eventBase, errorBase, major = 0, minor = 0;
    if (!XRenderQueryExtension(display, &eventBase, &errorBase) || !XRenderQueryVersion(display, &major, &minor) ||
        major * 100 + minor < 10) {
        why = "the X server has no Render extension of version 0.10 or later";
        return nullptr;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, x->window, &attributes)) {
        why = "cannot read the window's attributes";
        return nullptr;
    }
    XRenderPictFormat* windowFormat = XRenderFindVisualFormat(display, attributes.visual);
    x->rgb24 = XRenderFindStandardFormat(display, PictStandardRGB24);
    XVisualInfo visual;
    const bool trueColor24 = XMatchVisualInfo(display, XScreenNumberOfScreen(attributes.screen), 24, TrueColor,
                                              &visual);
    if (!windowFormat || !x->rgb24 || (!trueColor24 && depths == Depths::trueColor24)) {
        why = "the X server has no 24-bit TrueColor picture format";
        return nullptr;
    }
    // True colour, or the direct colour SDL sets up as true colour (its
    // ramps); 8 bits of it are too few to show the picture.
    const int kind = attributes.visual->c_class;
    if (!trueColor24 && ((kind != TrueColor && kind != DirectColor) || attributes.depth < 15)) {
        why = "the window's " + std::to_string(attributes.depth) + "-bit pixels are not true colour";
        return nullptr;
    }
    if (!trueColor24 && !pixmapsOf24BitsIn32(display)) {
        why = "the X server keeps no 24-bit pixmaps in 32-bit pixels";
        return nullptr;
    }

    x->visual = trueColor24 ? visual.visual : attributes.visual;
    x->ownMasks = !trueColor24;
    // The upload image: shared memory where the server can attach it.
    if (!x->makeImage(kVgaWidth, kVgaHeight, true)) {
        why = "the X server's 24-bit pixels are not 0x00RRGGBB words in the client's byte order";
        return nullptr;
    }
    // The picture scaled here goes onto the window as it is: only a 24-bit one takes it.
    x->clientScaling = trueColor24 && attributes.depth == 24 && scaleOnClient(display, x->shared);
    if (x->clientScaling) {
        x->windowGc = XCreateGC(display, x->window, 0, nullptr);
        XSetForeground(display, x->windowGc, 0);  // black, for the bars
    }

    x->source = XCreatePixmap(display, x->window, kVgaWidth, kVgaHeight, 24);
    x->gc = XCreateGC(display, x->source, 0, nullptr);
    x->sourcePicture = XRenderCreatePicture(display, x->source, x->rgb24, 0, nullptr);
    XRenderSetPictureFilter(display, x->sourcePicture, FilterNearest, nullptr, 0);
    x->windowPicture = XRenderCreatePicture(display, x->window, windowFormat, 0, nullptr);
    x->windowFormat = windowFormat;
    return std::unique_ptr<X11Presenter>(new X11Presenter(window, std::move(x)));
}

X11Presenter::X11Presenter(SDL_Window* window, std::unique_ptr<Resources> resources)
    : window_(window), x_(std::move(resources)) {}

X11Presenter::~X11Presenter() = default;

void X11Presenter::prepareIntermediate(const UpscaleFactors& factors) {
    if (x_->intermediate && factors == x_->factors) return;
    Display* display = x_->display;
    if (x_->intermediatePicture) XRenderFreePicture(display, x_->intermediatePicture);
    if (x_->intermediate) XFreePixmap(display, x_->intermediate);
    const int width = kVgaWidth * factors.x, height = kVgaHeight * factors.y;
    x_->intermediate = XCreatePixmap(display, x_->window, unsigned(width), unsigned(height), 24);
    XRenderPictureAttributes padded{};
    padded.repeat = RepeatPad;  // the smooth step's edge pixels blend with themselves, not black
    x_->intermediatePicture = XRenderCreatePicture(display, x_->intermediate, x_->rgb24, CPRepeat, &padded);
    x_->factors = factors;
    XTransform sharp = scaleTransform(1.0 / factors.x, 1.0 / factors.y);
    XRenderSetPictureTransform(display, x_->sourcePicture, &sharp);
    x_->area = {0, 0, 0, 0};  // the smooth step's transform is to be set anew
}

void X11Presenter::finish() { XSync(x_->display, False); }

bool X11Presenter::scalesHere() const { return x_->clientScaling; }

namespace {

// The black around the picture: up to four rectangles.
int barsAround(const Rect& area, int width, int height, XRectangle bars[4]) {
    int count = 0;
    if (area.y > 0) bars[count++] = {0, 0, uint16_t(width), uint16_t(area.y)};
    if (area.y + area.height < height) {
        bars[count++] = {0, int16_t(area.y + area.height), uint16_t(width), uint16_t(height - area.y - area.height)};
    }
    if (area.x > 0) bars[count++] = {0, int16_t(area.y), uint16_t(area.x), uint16_t(area.height)};
    if (area.x + area.width < width) {
        bars[count++] = {int16_t(area.x + area.width), int16_t(area.y), uint16_t(width - area.x - area.width),
                         uint16_t(area.height)};
    }
    return count;
}

}  // namespace

void X11Presenter::presentScaledHere(const uint8_t* vgaIndices, const frontend::PixelPalette& palette) {
    Display* display = x_->display;
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    const Rect area = letterbox(width, height);
    if (area.width <= 0 || area.height <= 0) return;
    if (!(area == x_->area) || !x_->image) {
        x_->waitForUpload();
        x_->dropParts();  // before the image they share memory with
        // What is written across: the area's width, or the picture's where the server repeats.
        const int written = widthBeforeServerRepeat(area.width);
        const bool parts = serverRepeatsSourceRows(area.height) && x_->scaler.resize(written, area.height) &&
                           x_->makeImage(written, frontend::kVgaHeight + area.height, true, true) &&
                           x_->makeParts(area);
        if (!parts &&
            (!x_->scaler.resize(area.width, area.height) || !x_->makeImage(area.width, area.height, true))) {
            return;
        }
        x_->area = area;
    }
    x_->waitForUpload();
    auto* pixels = reinterpret_cast<uint32_t*>(x_->image->data);
    if (x_->rows) {
        x_->scaler.scaleInParts(vgaIndices, palette, pixels,
                                pixels + size_t(x_->scaler.width()) * frontend::kVgaHeight);
        XRenderComposite(display, PictOpSrc, x_->rowsPicture, None, x_->sourceRowsTarget, 0, 0, 0, 0, area.x, area.y,
                         unsigned(area.width), unsigned(area.height));
        if (x_->scaler.blendsRows()) {
            XRenderComposite(display, PictOpSrc, x_->blendsPicture, None, x_->blendedRowsTarget, 0, 0, 0, 0, area.x,
                             area.y, unsigned(area.width), unsigned(area.height));
        }
        x_->askToBeToldWhenDone();
    } else {
        x_->scaler.scale(vgaIndices, palette.data(), pixels);
        if (x_->shared) {
            XShmPutImage(display, x_->window, x_->windowGc, x_->image, 0, 0, area.x, area.y, unsigned(area.width),
                         unsigned(area.height), True);
            x_->framePending = true;
        } else {
            XPutImage(display, x_->window, x_->windowGc, x_->image, 0, 0, area.x, area.y, unsigned(area.width),
                      unsigned(area.height));
        }
    }
    XRectangle bars[4];
    const int barCount = barsAround(area, width, height, bars);
    if (barCount > 0) XFillRectangles(display, x_->window, x_->windowGc, bars, barCount);
    XFlush(display);
}

void X11Presenter::present(const uint8_t* vgaIndices, const frontend::PixelPalette& palette) {
    if (x_->clientScaling) return presentScaledHere(vgaIndices, palette);
    Display* display = x_->display;
    // The server has had a frame's time for the last upload; once it says
    // it is done with the image, the image is ours to fill again.
    x_->waitForUpload();
    frontend::indicesToPixels(vgaIndices, size_t(kVgaWidth) * kVgaHeight, palette,
                              reinterpret_cast<uint32_t*>(x_->image->data));
    if (x_->shared) {
        XShmPutImage(display, x_->source, x_->gc, x_->image, 0, 0, 0, 0, kVgaWidth, kVgaHeight, True);
    } else {
        XPutImage(display, x_->source, x_->gc, x_->image, 0, 0, 0, 0, kVgaWidth, kVgaHeight);
    }

    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    const Rect area = letterbox(width, height);
    if (area.width > 0 && area.height > 0) {
        prepareIntermediate(upscaleFactorsFor(area, kMaxIntermediateSize));
        const int sharpWidth = kVgaWidth * x_->factors.x, sharpHeight = kVgaHeight * x_->factors.y;
        XRenderComposite(display, PictOpSrc, x_->sourcePicture, None, x_->intermediatePicture, 0, 0, 0, 0, 0, 0,
                         unsigned(sharpWidth), unsigned(sharpHeight));
        if (!(area == x_->area)) {
            XTransform smooth = scaleTransform(double(sharpWidth) / area.width, double(sharpHeight) / area.height);
            XRenderSetPictureTransform(display, x_->intermediatePicture, &smooth);
            const bool exact = sharpWidth == area.width && sharpHeight == area.height;
            XRenderSetPictureFilter(display, x_->intermediatePicture, exact ? FilterNearest : FilterBilinear,
                                    nullptr, 0);
            x_->area = area;
        }
        XRenderComposite(display, PictOpSrc, x_->intermediatePicture, None, x_->windowPicture, 0, 0, 0, 0, area.x,
                         area.y, unsigned(area.width), unsigned(area.height));
    }
    // Black around the picture.
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XRectangle bars[4];
    const int barCount = barsAround(area, width, height, bars);
    if (barCount > 0) XRenderFillRectangles(display, PictOpSrc, x_->windowPicture, &black, bars, barCount);
    XFlush(display);
    x_->framePending = x_->shared;
}

}  // namespace intro
