// Switches for tests of code that uses the device.
#pragma once

#include <cstdint>

#include "d3d9.h"

namespace qmd3d {

// Puts the device in the lost state, as losing a full-screen display would:
// Present reports D3DERR_DEVICELOST and TestCooperativeLevel
// D3DERR_DEVICENOTRESET until Reset succeeds.
void ForceDeviceLoss(IDirect3DDevice9* device);

// GL programs the device has linked so far (a repeated frame links none).
uint64_t ProgramLinkCount(IDirect3DDevice9* device);

// GL draws the device has issued so far (draws it merged count once).
uint64_t GlDrawCount(IDirect3DDevice9* device);

}  // namespace qmd3d
