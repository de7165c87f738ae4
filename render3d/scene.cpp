#include "render3d/scene.h"

#include "platform/far_memory.h"
#include "render3d/render3d_state.h"

namespace {

constexpr int32_t kLatticeOrigin = -70;
constexpr int32_t kLatticeStep = 20;
constexpr float kStartCameraX = -50.0f;
constexpr float kStartCameraZ = -400.0f;

}  // namespace

void initScene() {
    // Zero at program load; set here too, so that a second show in one
    // process starts where the first did.
    render3d.scenePhase = 0.0f;
    render3d.cloudCount = 0;
    render3d.cameras[0] = Camera{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

void generateCloud() {
    render3d.spinAngles = SpinAngles{0.0f, 0.0f, 0.0f};
    render3d.cameras[0].x = kStartCameraX;
    render3d.cameras[0].z = kStartCameraZ;
    // x runs fastest along the table, then y, then z. The lattice spans -70..50
    // on each axis, so its centre is (-10, -10, -10), not the origin the spin
    // turns about: the cube swings as it turns.
    for (int32_t i = 0; i < kLatticeSide; ++i) {
        for (int32_t j = 0; j < kLatticeSide; ++j) {
            for (int32_t k = 0; k < kLatticeSide; ++k) {
                const CloudPoint point{static_cast<float>(kLatticeOrigin + kLatticeStep * k),
                                       static_cast<float>(kLatticeOrigin + kLatticeStep * j),
                                       static_cast<float>(kLatticeOrigin + kLatticeStep * i)};
                const int32_t index = 49 * i + 7 * j + k;
                platform::farStore(render3d.tablesSegment, static_cast<uint16_t>(sizeof(CloudPoint) * index), point);
            }
        }
    }
    render3d.cloudCount = kLatticePoints;
}
