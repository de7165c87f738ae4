// The dot object: the lattice, the camera, the spin and the animation phase
// (held in render3d, render3d_state.h). Only the motion code changes them
// after start-up.
#pragma once

#include <stdint.h>

// Object coordinates; y grows downward, as on the screen.
struct CloudPoint {
    float x, y, z;
};

constexpr int16_t kCloudCapacity = 500;
constexpr int16_t kLatticeSide = 7;
constexpr int32_t kLatticePoints = 343;  // 7 * 7 * 7

// Position, then the orientation angles (radians) that buildRotation turns
// into the camera's rotation.
struct Camera {
    float x, y, z;
    float angleX, angleY, angleZ;
};

// One entry is all the intro uses.
constexpr int16_t kCameraCount = 1;

// The object's spin about x, y and z, radians.
struct SpinAngles {
    float x, y, z;
};

// scenePhase 0, cloudCount 0; camera 0 at the origin with angles 0.
void initScene();
// Spin 0, camera 0 at x -50, z -400, the 7x7x7 lattice, cloudCount 343.
void generateCloud();
