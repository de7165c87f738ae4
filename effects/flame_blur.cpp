#include "effects/flame_blur.h"

#include "platform/far_memory.h"
#include "platform/fast_blur.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kRowBytes = kWorkWidth;

// ((a + b) mod 256) / 2: the carry out of the byte is dropped before halving.
inline uint8_t halfWrappedSum(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a + b) >> 1);
}

// Lanes of bytes processed at once: 32 on the host (two SSE2 registers, or
// one AVX2 register where the processor has it), a 32-bit word on the 386 of
// the DOS build.
#if defined(__SSE2__)
#define INTRO_BLUR_VECTOR_LANES 1
// Every function that takes or returns Lanes is inlined, so the note that
// such vectors pass differently with AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef uint32_t Lanes __attribute__((vector_size(32)));
#else
typedef uint32_t Lanes;
#endif
// A hosted x86-64 build picks the row loops' instruction set at load time;
// not under ThreadSanitizer, whose run time is not ready when the choice is made.
#if defined(__x86_64__) && __STDC_HOSTED__ && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define INTRO_BLUR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define INTRO_BLUR_CLONES
#endif
constexpr uint16_t kLaneBytes = sizeof(Lanes);
static_assert(kRowBytes % kLaneBytes == 0, "a row is whole lanes");

constexpr uint32_t kLow7 = 0x7F7F7F7Fu;
constexpr uint32_t kHighBits = 0x80808080u;

[[gnu::always_inline]] inline Lanes loadLanes(const uint8_t* from) {
    Lanes lanes;
    __builtin_memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

[[gnu::always_inline]] inline void storeLanes(uint8_t* to, const Lanes& lanes) {
    __builtin_memcpy(to, &lanes, sizeof lanes);
}

// halfWrappedSum in every byte lane, for any byte values: the floor average
// (a & b) + ((a ^ b) >> 1) never leaves its lane, and dropping its top bit is
// the same as dropping the carry before halving.
[[gnu::always_inline]] inline Lanes halfWrappedSumLanes(const Lanes& a, const Lanes& b) {
    return ((a & b) + (((a ^ b) >> 1) & kLow7)) & kLow7;
}

// The same when no lane holds a value above 127: the sum then has no carry,
// and only the bit shifted in from the next lane must go.
[[gnu::always_inline]] inline Lanes halfSumLanesBelow128(const Lanes& a, const Lanes& b) {
    return ((a + b) >> 1) & kLow7;
}

// One picture row with a cell of room on either side, where the source row
// takes its memory-order neighbours: the last cell of the row above and the
// first cell of the row below.
constexpr uint16_t kRowPad = kLaneBytes;
struct alignas(kLaneBytes) RowStore {
    uint8_t cells[kRowPad + kRowBytes + kRowPad];
};

#if defined(INTRO_BLUR_VECTOR_LANES)
[[gnu::always_inline]] inline uint32_t orOfLanes(const Lanes& lanes) {
    uint32_t any = 0;
    for (uint16_t i = 0; i < sizeof(Lanes) / sizeof(uint32_t); ++i) any |= lanes[i];
    return any;
}
#else
inline uint32_t orOfLanes(const Lanes& lanes) { return lanes; }
#endif

// Loops below do five lane groups a turn: the 386 spends a third of a short
// loop's instructions on the loop itself, and gcc -Os does not unroll.
constexpr uint16_t kUnroll = 5;
constexpr uint16_t kTurnBytes = kUnroll * kLaneBytes;
static_assert(kRowBytes % kTurnBytes == 0, "a row is whole turns");

// Reads one row of the buffer and tells whether any cell is above 127.
[[gnu::always_inline]] inline bool readRow(uint16_t segment, uint16_t row, uint8_t* to) {
    platform::farReadRow(segment, static_cast<uint16_t>(row * kRowBytes), to, kRowBytes);
    Lanes seen = loadLanes(to) & 0u;
    for (uint16_t x = 0; x < kRowBytes; x += kTurnBytes) {
        seen |= loadLanes(to + x) | loadLanes(to + x + kLaneBytes) | loadLanes(to + x + 2 * kLaneBytes) |
                loadLanes(to + x + 3 * kLaneBytes) | loadLanes(to + x + 4 * kLaneBytes);
    }
    return (orOfLanes(seen) & kHighBits) != 0;
}

// The four halvings for one group of lanes: L + R, then A, B and C.
template <Lanes (*halve)(const Lanes&, const Lanes&)>
[[gnu::always_inline]] inline Lanes blurredLanes(const uint8_t* above, const uint8_t* source, const uint8_t* below) {
    Lanes v = halve(loadLanes(source - 1), loadLanes(source + 1));
    v = halve(v, loadLanes(above));
    v = halve(v, loadLanes(below));
    return halve(v, loadLanes(source));
}

template <Lanes (*halve)(const Lanes&, const Lanes&)>
[[gnu::always_inline]] inline void blurLanes(uint8_t* above, const uint8_t* source, const uint8_t* below) {
    storeLanes(above, blurredLanes<halve>(above, source, below));
}

// The four halvings for one output row, written over `above` (each lane of it
// is read before it is overwritten, and nothing else reads it). Out of line,
// so that the loop has the registers to itself on the 386.
//
// Rows with a byte above 127; the picture never has one, so this form is kept
// short rather than fast.
INTRO_BLUR_CLONES __attribute__((noinline)) void blurRowAnyBytes(uint8_t* above, const uint8_t* source,
                                                                 const uint8_t* below) {
    for (uint16_t x = 0; x < kRowBytes; x += kLaneBytes) {
        blurLanes<halfWrappedSumLanes>(above + x, source + x, below + x);
    }
}

// Rows whose neighbourhood is below 128: every row of the picture.
INTRO_BLUR_CLONES __attribute__((noinline)) void blurRowBelow128(uint8_t* above, const uint8_t* source,
                                                                 const uint8_t* below) {
    constexpr auto halve = halfSumLanesBelow128;
    for (uint16_t x = 0; x < kRowBytes; x += kTurnBytes) {
        uint8_t* const a = above + x;
        const uint8_t* const s = source + x;
        const uint8_t* const b = below + x;
        blurLanes<halve>(a, s, b);
        blurLanes<halve>(a + kLaneBytes, s + kLaneBytes, b + kLaneBytes);
        blurLanes<halve>(a + 2 * kLaneBytes, s + 2 * kLaneBytes, b + 2 * kLaneBytes);
        blurLanes<halve>(a + 3 * kLaneBytes, s + 3 * kLaneBytes, b + 3 * kLaneBytes);
        blurLanes<halve>(a + 4 * kLaneBytes, s + 4 * kLaneBytes, b + 4 * kLaneBytes);
    }
}

// Output row y of the definition, cell by cell through farRead/farWrite, in
// place: each cell of row y is read before it is overwritten (the last one
// first of all, as the left neighbour of column 0).
void blurRowReference(uint16_t segment, uint16_t y) {
    for (uint16_t x = 0; x < kWorkWidth; ++x) {
        const uint16_t s = static_cast<uint16_t>((y + 1) * kWorkWidth + x);
        const uint8_t left = platform::farRead(segment, static_cast<uint16_t>(s - 1));
        const uint8_t right = platform::farRead(segment, static_cast<uint16_t>(s + 1));
        const uint8_t above = platform::farRead(segment, static_cast<uint16_t>(s - kWorkWidth));
        const uint8_t below = platform::farRead(segment, static_cast<uint16_t>(s + kWorkWidth));
        const uint8_t centre = platform::farRead(segment, s);
        uint8_t v = halfWrappedSum(left, right);
        v = halfWrappedSum(v, above);
        v = halfWrappedSum(v, below);
        v = halfWrappedSum(v, centre);
        const uint16_t out = static_cast<uint16_t>(s - kWorkWidth);
        platform::farWrite(segment, out, v);
        platform::farWrite(platform::kVgaSegment, out, v);
    }
}

}  // namespace

void flameBlurReference(WorkBuffer buffer) {
    for (uint16_t y = 0; y < kPictureRows; ++y) blurRowReference(buffer.segment, y);
}

void flameBlurPassRowCopies(WorkBuffer buffer) {
    const uint16_t segment = buffer.segment;
    RowStore store[3];
    // Rows y, y + 1 and y + 2 of the buffer as they were before the pass. Each
    // row is read once; output row y is written only after its three sources
    // are in local storage, and nothing later reads it.
    uint8_t* above = store[0].cells + kRowPad;
    uint8_t* source = store[1].cells + kRowPad;
    uint8_t* below = store[2].cells + kRowPad;
    bool aboveHigh = readRow(segment, 0, above);
    bool sourceHigh = readRow(segment, 1, source);
    source[-1] = above[kRowBytes - 1];

    for (uint16_t y = 0; y < kPictureRows; ++y) {
        const bool belowHigh = readRow(segment, static_cast<uint16_t>(y + 2), below);
        source[kRowBytes] = below[0];
        // The next turn's left neighbour of column 0, stored a turn early: a
        // wide load that overlaps a byte stored just before it must wait.
        below[-1] = source[kRowBytes - 1];
        // The picture holds only indices up to 49, so the short form is the
        // usual one; any byte above 127 takes the wrapping form.
        if (aboveHigh || sourceHigh || belowHigh) {
            blurRowAnyBytes(above, source, below);
        } else {
            blurRowBelow128(above, source, below);
        }
        const uint16_t out = static_cast<uint16_t>(y * kRowBytes);
        platform::farWriteRow(segment, out, above, kRowBytes);
        platform::farWriteRow(platform::kVgaSegment, out, above, kRowBytes);

        uint8_t* const freed = above;
        above = source;
        aboveHigh = sourceHigh;
        source = below;
        sourceHigh = belowHigh;
        below = freed;
    }
}

#if defined(PLATFORM_FAST_BLUR)
static_assert(kWorkWidth == kScreenWidth && kPictureRows == kScreenHeight && kWorkRows == kScreenHeight + 2,
              "the back end's pass takes the buffer as the screen's rows and two more");

void flameBlurPass(WorkBuffer buffer) { platform::fastBlurPass(buffer.segment, blurRowReference); }
#elif defined(PLATFORM_FLAT_FAR_MEMORY)
namespace {

// Whether any cell of a row is above 127.
[[gnu::always_inline]] inline bool rowHasHighBytes(const uint8_t* row) {
    Lanes seen = loadLanes(row) & 0u;
    for (uint16_t x = 0; x < kRowBytes; x += kLaneBytes) seen |= loadLanes(row + x);
    return (orOfLanes(seen) & kHighBits) != 0;
}

template <Lanes (*halve)(const Lanes&, const Lanes&)>
[[gnu::always_inline]] inline void blurRowInPlace(uint8_t* above, const uint8_t* source, const uint8_t* below,
                                                  uint8_t* screen) {
    for (uint16_t x = 0; x < kRowBytes; x += kLaneBytes) {
        const Lanes v = blurredLanes<halve>(above + x, source + x, below + x);
        storeLanes(above + x, v);
        storeLanes(screen + x, v);
    }
}

// Where the buffer is plain memory, the rows are blurred where they lie: the
// output row is the source's upper neighbour, and each of its lanes is read
// before it is overwritten. The only cell of it read by a later lane, its
// last one (the left neighbour of column 0), is read by the first lane. The
// rows below are not written until their own turn. The whole pass is one
// function so that every lane operation is compiled for the processor found.
INTRO_BLUR_CLONES __attribute__((noinline)) void blurPassInPlace(uint8_t* work, uint8_t* screen) {
    bool aboveHigh = rowHasHighBytes(work);
    bool sourceHigh = rowHasHighBytes(work + kRowBytes);
    for (uint16_t y = 0; y < kPictureRows; ++y) {
        uint8_t* const above = work + y * kRowBytes;
        uint8_t* const below = above + 2 * kRowBytes;
        const bool belowHigh = rowHasHighBytes(below);
        if (aboveHigh || sourceHigh || belowHigh) {
            blurRowInPlace<halfWrappedSumLanes>(above, above + kRowBytes, below, screen + y * kRowBytes);
        } else {
            blurRowInPlace<halfSumLanesBelow128>(above, above + kRowBytes, below, screen + y * kRowBytes);
        }
        aboveHigh = sourceHigh;
        sourceHigh = belowHigh;
    }
}

}  // namespace

void flameBlurPass(WorkBuffer buffer) {
    blurPassInPlace(platform::farPointer(buffer.segment, 0), platform::farPointer(platform::kVgaSegment, 0));
}
#else
void flameBlurPass(WorkBuffer buffer) { flameBlurPassRowCopies(buffer); }
#endif

void flameBlurAndPresent(WorkBuffer buffer) {
    flameBlurPass(buffer);
    platform::endOfFrame();
}
