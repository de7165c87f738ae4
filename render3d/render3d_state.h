// Everything the renderer writes, in one record with one instance: the scene
// (lattice, camera, spin, phase) and the scratch of the last draw. Zero at
// program load; start-up resets it to that before initScene and
// generateCloud, so a second show in one process starts as the first did.
#pragma once

#include <stdint.h>

#include "render3d/matrix.h"
#include "render3d/scene.h"

struct WorkPoint {
    float x, y, z;
};

struct Render3dState {
    CloudPoint cloudPoints[kCloudCapacity];
    int32_t cloudCount;  // consumers loop while the index is below it
    Camera cameras[kCameraCount];
    SpinAngles spinAngles;
    // Advanced by 0.05 per main-loop frame; drives the camera and the dot field.
    float scenePhase;

    // Refreshed from cloudPoints at the start of every draw; the cloud itself
    // is never modified.
    WorkPoint workPoints[kCloudCapacity];
    // The camera's rotation for the current draw, copied out of rotationFull
    // before the spin rotation overwrites it.
    Mat4 cameraRotation;

    // Written only by buildRotation; both are overwritten whole on every call.
    Mat4 rotationPartial;  // (Ry * Rx) transposed; nobody else reads it
    Mat4 rotationFull;     // Rz(-az) * Ry(ay) * Rx(ax)
};

extern Render3dState render3d;

// All of it zero, as at program load.
void resetRender3dState();
