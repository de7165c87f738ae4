/*
 * Steps camera 0 and the object's spin once per call, then draws, keeping all state in render3d
 * between calls. The swing is recomputed from scenePhase, while the exit steps on from wherever
 * the camera was left.
 */
#include "render3d/motion.h"

#include "canvas/work_buffer.h"
#include "platform/fpu.h"
#include "render3d/draw_object.h"
#include "render3d/render3d_state.h"

void animateObject() {
    render3d.scenePhase = static_cast<float>(double(render3d.scenePhase) + kPhaseStep);
    render3d.spinAngles.x = static_cast<float>(double(render3d.spinAngles.x) + kPhaseStep);
    render3d.spinAngles.y = static_cast<float>(double(render3d.spinAngles.y) + kPhaseStep);

    Camera& camera = render3d.cameras[0];
    // Stays within -1200..-400; drawObject subtracts it, adding 400 to 1200 to each point's depth.
    camera.z = static_cast<float>(kDepthSwing * platform::sine(double(render3d.scenePhase)) + kDepthSwingCentre);
    camera.x = static_cast<float>(kSideSwing * platform::sine(double(render3d.scenePhase) * kSideSwingPhaseFactor));

    drawObject(0, introWorkBuffer, kMainMinColour, kMainColourBase, kDepthPerColourStep);
}

void animateExit() {
    render3d.spinAngles.x = static_cast<float>(double(render3d.spinAngles.x) + kPhaseStep);
    render3d.spinAngles.y = static_cast<float>(double(render3d.spinAngles.y) + kPhaseStep);

    Camera& camera = render3d.cameras[0];
    if (0.0f > camera.x) {
        // Slide back to the centre line first; z waits.
        camera.x = static_cast<float>(double(camera.x) + kExitSideStep);
    } else {
        // A positive x, at the start or after the last slide step, snaps to 0.
        camera.x = 0.0f;
        // From x = -0.5, one frame slides to 0.5 and the next both snaps to 0 and starts z moving.
        // Points that come too near are skipped by drawObject.
        camera.z = static_cast<float>(double(camera.z) + kExitForwardStep);
    }

    drawObject(0, introWorkBuffer, kExitMinColour, kExitColourBase, kDepthPerColourStep);
}
