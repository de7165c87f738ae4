/*
 * Defines the renderer's one instance and clears it by whole-record assignment.
 */
#include "render3d/render3d_state.h"

Render3dState render3d;

void resetRender3dState() { render3d = Render3dState{}; }
