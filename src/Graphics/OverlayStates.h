// The render states every screen overlay (text, rectangles, quads) draws
// with: the first texture stage alone, alpha blending over the picture, no
// culling, depth or fog.
#pragma once

#include "Graphics/DeviceStateManager.h"

// Sets them through the state cache; the caller sets stage 0 and pushes and
// pops the states around its draw.
void SetScreenOverlayStates(CDeviceStateManager& sm, bool alphaTest, bool colorVertex);
