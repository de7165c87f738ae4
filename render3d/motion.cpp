#include "render3d/motion.h"

#include "canvas/work_buffer.h"
#include "platform/fpu.h"
#include "render3d/draw_object.h"
#include "render3d/scene.h"

void animateObject() {
    scenePhase = static_cast<float>(double(scenePhase) + kPhaseStep);
    spinAngles.x = static_cast<float>(double(spinAngles.x) + kPhaseStep);
    spinAngles.y = static_cast<float>(double(spinAngles.y) + kPhaseStep);

    Camera& camera = cameras[0];
    camera.z = static_cast<float>(kDepthSwing * platform::sine(double(scenePhase)) +
                                  kDepthSwingCentre);
    camera.x = static_cast<float>(
        kSideSwing * platform::sine(double(scenePhase) * kSideSwingPhaseFactor));

    drawObject(0, introWorkBuffer, kMainMinColour, kMainColourBase, kDepthPerColourStep);
}

void animateExit() {
    spinAngles.x = static_cast<float>(double(spinAngles.x) + kPhaseStep);
    spinAngles.y = static_cast<float>(double(spinAngles.y) + kPhaseStep);

    Camera& camera = cameras[0];
    if (0.0f > camera.x) {
        // Slide back to the centre line first; z waits.
        camera.x = static_cast<float>(double(camera.x) + kExitSideStep);
    } else {
        // A positive x, at the start or after the last slide step, snaps to 0.
        camera.x = 0.0f;
        camera.z = static_cast<float>(double(camera.z) + kExitForwardStep);
    }

    drawObject(0, introWorkBuffer, kExitMinColour, kExitColourBase, kDepthPerColourStep);
}
