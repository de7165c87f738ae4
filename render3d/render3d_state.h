// Everything the renderer writes, in one record with one instance: the scene
// (lattice, camera, spin, phase) and the scratch of the last draw. Zero at
// program load; start-up resets it to that before initScene and
// generateCloud, so a second show in one process starts as the first did.
//
// The cloud itself (6 KB) is filled at start-up and only read by the draws:
// it lives in far memory beside the WorkBuffer, as the effects' tables do, so
// that the DOS program's one 64 KB segment keeps room to grow
// (docs/architecture.md, DOS memory budget).
#pragma once

#include <stdint.h>

#include "platform/pc_hardware.h"
#include "render3d/matrix.h"
#include "render3d/scene.h"

// At offset 0 of the segment render3d.tablesSegment.
struct Render3dTables {
    CloudPoint cloudPoints[kCloudCapacity];
};

constexpr uint16_t kRender3dTablesParagraphs = (sizeof(Render3dTables) + kParagraphBytes - 1) / kParagraphBytes;

struct WorkPoint {
    float x, y, z;
};

struct Render3dState {
    // Render3dTables; the shell hands it over before generateCloud.
    uint16_t tablesSegment;
    int32_t cloudCount;  // consumers loop while the index is below it
    Camera cameras[kCameraCount];
    SpinAngles spinAngles;
    // Advanced by 0.05 per main-loop frame; drives the camera and the dot field.
    float scenePhase;

    // Refreshed from cloudPoints at the start of every draw, byte for byte;
    // the cloud itself is never modified.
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
