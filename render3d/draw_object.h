// One draw of the dot object: spin, camera, perspective, and two single-pixel
// dots per visible point (its floor shadow, then the point).
#pragma once

#include <stdint.h>

#include "canvas/work_buffer.h"
#include "render3d/render3d_state.h"

constexpr uint8_t kShadowColour = 10;

// Object dots take colourBase - depth / depthDivisor, truncated, but never
// less than minColour.
void drawObject(int16_t cameraIndex, WorkBuffer target, int16_t minColour, int16_t colourBase, float depthDivisor);
