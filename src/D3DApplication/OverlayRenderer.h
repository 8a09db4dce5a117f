// DesktopRenderer on a DirectDraw 7 overlay in a packed YUV format, keyed on
// a destination colour over the whole screen.
#pragma once

#include <ddraw.h>

#include <cstdint>

#include "D3DApplication/DesktopRenderer.h"
#include "Graphics/DirectDrawSurface.h"

class OverlayRenderer : public DesktopRenderer {
 public:
  enum PackOrder { PACK_UYVY, PACK_YUY2 };

  virtual ~OverlayRenderer() = default;
  // Creates DirectDraw, the primary surface and the flipping overlay.
  HRESULT Init(int width, int height);
  HRESULT Present(const void* pixels) override;
  HRESULT Show(DWORD colourKey) override;

  // Packs one row of `width` pixels into width/2 macropixels (a trailing odd
  // pixel is left out); `yuvInput`: Y in red, V in green, U in blue.
  static void PackRow(const uint32_t* source, int width, bool yuvInput, PackOrder order, uint8_t* destination);
  // The three components of one RGB pixel, in integer arithmetic.
  static void RgbToYuv(uint32_t pixel, int* y, int* u, int* v);

  int m_iWidth = 0;
  int m_iHeight = 0;
  bool m_bOverlaySupported = false;
  bool m_bOverlayStretch = false;
  bool m_bDestColourKey = false;
  SurfaceFormatInfo m_PixelFormat{};
  IDirectDraw7* m_pDirectDraw = nullptr;
  IDirectDrawSurface7* m_pPrimary = nullptr;
  IDirectDrawSurface7* m_pOverlay = nullptr;
  IDirectDrawSurface7* m_pBackBuffer = nullptr;
  IDirectDrawSurface7* m_pExtraSurface = nullptr;
  DWORD m_dwColourKey = 0;
  PackOrder m_PackOrder = PACK_UYVY;
};
