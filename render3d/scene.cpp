#include "render3d/scene.h"

CloudPoint cloudPoints[kCloudCapacity];
int32_t cloudCount;
Camera cameras[kCameraCount];
SpinAngles spinAngles;
float scenePhase;

namespace {

constexpr int32_t kLatticeOrigin = -70;
constexpr int32_t kLatticeStep = 20;
constexpr float kStartCameraX = -50.0f;
constexpr float kStartCameraZ = -400.0f;

}  // namespace

void initScene() {
    // Zero at program load; set here too, so that a second show in one
    // process starts where the first did.
    scenePhase = 0.0f;
    cloudCount = 0;
    cameras[0] = Camera{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

void generateCloud() {
    spinAngles = SpinAngles{0.0f, 0.0f, 0.0f};
    cameras[0].x = kStartCameraX;
    cameras[0].z = kStartCameraZ;
    // x runs fastest along the table, then y, then z. The lattice spans -70..50
    // on each axis, so its centre is (-10, -10, -10), not the origin the spin
    // turns about: the cube swings as it turns.
    for (int32_t i = 0; i < kLatticeSide; ++i) {
        for (int32_t j = 0; j < kLatticeSide; ++j) {
            for (int32_t k = 0; k < kLatticeSide; ++k) {
                CloudPoint& point = cloudPoints[49 * i + 7 * j + k];
                point.x = static_cast<float>(kLatticeOrigin + kLatticeStep * k);
                point.y = static_cast<float>(kLatticeOrigin + kLatticeStep * j);
                point.z = static_cast<float>(kLatticeOrigin + kLatticeStep * i);
            }
        }
    }
    cloudCount = kLatticePoints;
}
