// The per-frame motion of the scene: the main phase's swing and the fly-away
// after Escape. Both draw into introWorkBuffer.
#pragma once

#include <stdint.h>

constexpr float kPhaseStep = 0.05f;    // scenePhase and the x and y spin, per frame
constexpr double kDepthSwing = 400.0;  // camera z = 400 sin(phase) - 800
constexpr double kDepthSwingCentre = -800.0;
constexpr float kSideSwingPhaseFactor = 0.5f;
constexpr double kSideSwing = 100.0;      // camera x = 100 sin(phase / 2)
constexpr float kExitSideStep = 1.0f;     // per exit frame, while x is negative
constexpr float kExitForwardStep = 7.0f;  // per exit frame, once x is centred

constexpr int16_t kMainMinColour = 25;
constexpr int16_t kMainColourBase = 25;
constexpr int16_t kExitMinColour = 49;
constexpr int16_t kExitColourBase = 49;
constexpr float kDepthPerColourStep = 64.0f;

// Advance phase and spin, swing camera 0, draw in colour 25.
void animateObject();
// Keep spinning, slide camera 0 to x = 0, then fly it forward; draw in 49.
void animateExit();
