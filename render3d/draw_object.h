// One draw of the dot object: spin, camera, perspective, and two single-pixel
// dots per visible point (its floor shadow, then the point).
#pragma once

#include <stdint.h>

#include "canvas/work_buffer.h"
#include "render3d/matrix.h"
#include "render3d/scene.h"

struct WorkPoint {
    float x, y, z;
};

// Refreshed from cloudPoints at the start of every draw; the cloud itself is
// never modified.
extern WorkPoint workPoints[kCloudCapacity];
// The camera's rotation for the current draw, copied out of rotationFull
// before the spin rotation overwrites it.
extern Mat4 cameraRotation;

constexpr uint8_t kShadowColour = 10;

// Object dots take colourBase - depth / depthDivisor, truncated, but never
// less than minColour.
void drawObject(int16_t cameraIndex, WorkBuffer target, int16_t minColour, int16_t colourBase,
                float depthDivisor);
