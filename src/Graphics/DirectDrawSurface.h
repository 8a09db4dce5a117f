// Helpers around DirectDraw 7 surfaces of the wallpaper's desktop renderers,
// and a writer of 24-bit BMP files from a GDI bitmap.
#pragma once

#include <ddraw.h>
#include <windows.h>

#include <cstdint>

// For a channel of at most 8 bits, a value is read as (pixel >> shift) & max, and an 8-bit value
// is packed as (value >> loss) << shift.
struct SurfaceFormatInfo {
  DDPIXELFORMAT pixelFormat;
  uint8_t redShift, greenShift, blueShift, alphaShift;
  uint8_t redMax, greenMax, blueMax, alphaMax;
  // Signed, because a channel wider than 8 bits has a negative loss: 10 bits give -2.
  int8_t redLoss, greenLoss, blueLoss, alphaLoss;
  uint8_t bytesPerPixel;
};

struct OverlayCaps {
  bool overlay;
  bool stretch;
  bool sourceColorKey;
  bool destinationColorKey;
  bool colorControls;
  bool fourccCopy;
  float minStretch;
  float maxStretch;
  bool sourceBoundaryAlignment;
  bool sourceSizeAlignment;
  bool destinationBoundaryAlignment;
  bool destinationSizeAlignment;
  // Copied from the driver whether or not destinationSizeAlignment is set; it has meaning only
  // when that is true.
  uint32_t destinationSizeStep;
};

// Creation flags of CreateDirectDrawSurface.
enum : unsigned {
  DDSURF_TEXTURE = 0x1,
  DDSURF_3DDEVICE = 0x2,
  DDSURF_PALETTE8 = 0x4,
  DDSURF_SYSTEMMEMORY = 0x8,
  DDSURF_PRIMARY = 0x10,
  // Takes effect only without DDSURF_PRIMARY.
  DDSURF_OVERLAYFLIP = 0x20,
  // Needs DDSURF_PRIMARY and at least one back buffer, otherwise it is ignored.
  DDSURF_PRIMARYFLIP = 0x40,
  DDSURF_CLEAR = 0x80,
  // Read only together with DDSURF_TEXTURE; the level count follows from the shorter side.
  DDSURF_MIPMAPS = 0x200,
};

HRESULT AnalyseSurfacePixelFormat(IDirectDrawSurface7* surface, SurfaceFormatInfo* info);
HRESULT GetDirectDrawCaps(IDirectDraw7* directDraw, DDCAPS* caps);
HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps* caps);
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, unsigned flags,
                                uint8_t backBuffers, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface);
int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format);
HRESULT ClearSurface(IDirectDrawSurface7* surface);
void* LockSurfaceForWriting(IDirectDrawSurface7* surface, LONG* pitch);
// Returns the flags of the controls the overlay supports, as read before the change.
DWORD AdjustColorControl(IDirectDrawColorControl* control, DWORD which, int steps);

int LowestSetBit(uint32_t mask);
int CountSetBits(uint32_t mask);
bool HasAllFlags(uint32_t value, uint32_t flags);
void ClampToRange(LONG* value, LONG maximum);

void WriteBitmapFile(const char* fileName, HDC dc, HBITMAP bitmap, int width, int height);
