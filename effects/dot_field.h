// The grid of single dots behind the object, spaced 5 + 5 / |sin(phase / 2)|.
#pragma once

#include <stdint.h>

constexpr uint8_t kDotFieldColour = 25;

// `phase` is the scene's phase (scenePhase); draws into introWorkBuffer.
void drawDotField(float phase);
