// Internal: the pixels behind a device context from BeginPaint, for the parts
// of the layer that draw into one (IPicture::Render).
#pragma once

#include <cstdint>

#include "windows.h"

namespace qmuser {

// 0x00RRGGBB pixels, rows top-down, width * height of them; valid until
// EndPaint. False for any other device context.
bool PaintPixels(HDC hdc, uint32_t** pixels, int* width, int* height);

}  // namespace qmuser
