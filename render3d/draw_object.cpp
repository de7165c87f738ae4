#include "render3d/draw_object.h"

#include "platform/far_memory.h"
#include "platform/fpu.h"

namespace {

// Compared in double: the float nearest 0.1 lies just above it and passes.
constexpr double kNearLimit = 0.1;
// s = 1 / (z * 0.0025): a focal length of 400 pixels.
constexpr float kProjectionFactor = 0.0025f;
constexpr float kCentreX = 160.0f;
constexpr float kCentreY = 100.0f;
constexpr float kFloorHeight = 120.0f;

// An identity turns every finite vector into itself: x * 1 plus products of
// zero (of either sign) with finite numbers is x again, up to the sign of a
// zero, which no later step of the draw can see. The camera's angles never
// move in the show, so its rotation is the identity and its 28 operations a
// point can go.
bool isIdentity(const Mat4& m) {
    for (int16_t i = 0; i < 16; ++i) {
        if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    }
    return true;
}

}  // namespace

// Every float of the pass lives in memory (the point, the camera, the
// matrices) and reaches the x87 from there; only the colour term, the scale
// and the screen sums stay on its stack, where they may keep extended
// precision. So the DOS build's -ffloat-store, which would spill each of them,
// is not needed here.
[[gnu::optimize("no-float-store"), gnu::flatten]] void drawObject(int16_t cameraIndex, WorkBuffer target,
                                                                  int16_t minColour, int16_t colourBase,
                                                                  float depthDivisor) {
    // Both tables hold x, y and z as three floats: one row copy brings the
    // cloud in from far memory.
    static_assert(sizeof(WorkPoint) == sizeof(CloudPoint) && sizeof(CloudPoint) == 3 * sizeof(float));
    if (render3d.cloudCount > 0) {
        platform::farReadRow(render3d.tablesSegment, 0, reinterpret_cast<uint8_t*>(render3d.workPoints),
                             static_cast<uint16_t>(sizeof(CloudPoint) * render3d.cloudCount));
    }

    const Camera& camera = render3d.cameras[cameraIndex];
    buildRotation(camera.angleX, camera.angleY, camera.angleZ);
    render3d.cameraRotation = render3d.rotationFull;
    buildRotation(render3d.spinAngles.x, render3d.spinAngles.y, render3d.spinAngles.z);
    const bool cameraTurns = !isIdentity(render3d.cameraRotation);

    Vec4 v;
    v.w = 1.0f;  // both rotations leave it at 1
    for (int32_t n = 0; n < render3d.cloudCount; ++n) {
        v.x = render3d.workPoints[n].x;
        v.y = render3d.workPoints[n].y;
        v.z = render3d.workPoints[n].z;
        matrixOps.transformVector(render3d.rotationFull, v, v);
        v.x = static_cast<float>(double(v.x) - camera.x);
        v.y = static_cast<float>(double(v.y) - camera.y);
        v.z = static_cast<float>(double(v.z) - camera.z);
        if (cameraTurns) matrixOps.transformVector(render3d.cameraRotation, v, v);

        // Written so that a NaN depth is skipped too, before any division.
        if (!(double(v.z) > kNearLimit)) continue;

        int16_t colour = platform::truncToInt16(double(colourBase) - double(v.z) / depthDivisor);
        if (minColour > colour) colour = minColour;

        const double scale = 1.0 / (double(v.z) * kProjectionFactor);
        const int16_t sx = platform::truncToInt16(double(v.x) * scale + kCentreX);
        // The shadow keeps the point's x and depth and takes the floor's y.
        const int16_t shadowY = platform::truncToInt16((double(kFloorHeight) - camera.y) * scale + kCentreY);
        plotDot(target, sx, shadowY, kShadowColour);
        const int16_t sy = platform::truncToInt16(double(v.y) * scale + kCentreY);
        plotDot(target, sx, sy, static_cast<uint8_t>(colour));
    }
}
