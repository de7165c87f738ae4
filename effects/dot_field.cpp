#include "effects/dot_field.h"

#include "canvas/work_buffer.h"
#include "platform/fpu.h"

namespace {

constexpr double kAngleFactor = 0.5;
constexpr double kSpacingBase = 5.0;
constexpr double kSpacingScale = 5.0;
constexpr float kStartPosition = -50.0f;
constexpr float kRowLimit = 280.0f;
constexpr float kColumnLimit = 380.0f;

}  // namespace

void drawDotField(float phase) {
    // A true absolute value: a sine of -0 must give +infinity, or the loops
    // below would never end.
    const double magnitude = __builtin_fabs(platform::sine(kAngleFactor * phase));
    // Never below 10; +infinity when the sine is 0 (each loop then runs once,
    // off screen).
    const float spacing = static_cast<float>(kSpacingBase + kSpacingScale / magnitude);

    for (float column = kStartPosition; column < kColumnLimit;
         column = static_cast<float>(double(column) + spacing)) {
        const int16_t x = platform::truncToInt16(column);
        for (float row = kStartPosition; row < kRowLimit; row = static_cast<float>(double(row) + spacing)) {
            plotDot(introWorkBuffer, x, platform::truncToInt16(row), kDotFieldColour);
        }
    }
}
