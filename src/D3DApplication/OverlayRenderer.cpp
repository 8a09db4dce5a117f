// The overlay desktop renderer: DirectDraw set-up, the per-frame RGB to packed
// YUV conversion and the colour-keyed show.

#include "D3DApplication/OverlayRenderer.h"

#include <cstring>

#include "Utils/Log.h"

namespace {

// DirectDrawCreateEx is looked up at run time, so a missing DLL or function becomes an error from
// Init and does not keep the program from starting.
typedef HRESULT(WINAPI* DirectDrawCreateExFn)(GUID*, LPVOID*, REFIID, IUnknown*);

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

// Writes one macropixel in the overlay's byte order.
inline void WriteMacropixel(uint8_t* out, OverlayRenderer::PackOrder order, int y0, int u, int y1, int v) {
  // A macropixel is four bytes for two neighbouring pixels: each has its own brightness, and they
  // share one u and one v.
  if (order == OverlayRenderer::PACK_UYVY) {
    out[0] = (uint8_t)u;
    out[1] = (uint8_t)y0;
    out[2] = (uint8_t)v;
    out[3] = (uint8_t)y1;
  } else {
    out[0] = (uint8_t)y0;
    out[1] = (uint8_t)u;
    out[2] = (uint8_t)y1;
    out[3] = (uint8_t)v;
  }
}

}  // namespace

// Integer conversion with weights in 128ths. White (255, 255, 255) gives y = 16 + 63 + 129 + 25 =
// 233 and u = v = 129; black gives 16, 128, 128. The results stay between 16 and 239, so they fit
// a byte without clamping.
void OverlayRenderer::RgbToYuv(uint32_t pixel, int* y, int* u, int* v) {
  int b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
  *y = 16 + (r >> 2) + ((65 * g) >> 7) + ((13 * b) >> 7);
  *u = 128 + ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7);
  *v = 128 + ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7);
}

// Packs a row two pixels at a time, from four bytes per pixel to two. A last pixel without a
// partner is not written: a width of 5 yields two macropixels, or 8 bytes.
void OverlayRenderer::PackRow(const uint32_t* source, int width, bool yuvInput, PackOrder order,
                              uint8_t* destination) {
  for (int i = 0; i + 1 < width; i += 2) {
    uint32_t p0 = source[i], p1 = source[i + 1];
    int y0, u, y1, v;
    if (yuvInput) {
      // The shader's output carries u in the lowest byte, v in the next and y in the third. The
      // shared u and v are the averages of the two pixels.
      u = ((int)(p0 & 0xFF) + (int)(p1 & 0xFF)) >> 1;
      v = ((int)((p0 >> 8) & 0xFF) + (int)((p1 >> 8) & 0xFF)) >> 1;
      y0 = (p0 >> 16) & 0xFF;
      y1 = (p1 >> 16) & 0xFF;
    } else {
      int u0, v0, u1, v1;
      RgbToYuv(p0, &y0, &u0, &v0);
      RgbToYuv(p1, &y1, &u1, &v1);
      u = (u0 + u1) >> 1;
      v = (v0 + v1) >> 1;
    }
    // Pixel pair i starts at byte (i / 2) * 4, so pixels 6 and 7 go to bytes 12 to 15.
    WriteMacropixel(destination + (i / 2) * 4, order, y0, u, y1, v);
  }
}

// Sets up DirectDraw in order: the library, the primary surface, the capability check, the overlay
// and its back buffer. m_bReady turns true at the very end, so IsReady reports false after a
// failure at any step.
HRESULT OverlayRenderer::Init(int width, int height) {
  LogPrintf(g_Log, "Initializing overlay desktop renderer.\n");
  m_iWidth = width;
  m_iHeight = height;
  m_bReady = false;
  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
  if (!ddraw) {
    LogPrintf(g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
    return E_FAIL;
  }
  auto create = reinterpret_cast<DirectDrawCreateExFn>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
  if (!create) {
    LogPrintf(g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
    return E_FAIL;
  }
  HRESULT hr = create(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Error failed to creat IID_IDirectDraw7.\n");
    return hr;
  }
  hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
    return hr;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Failed to creat surface.\n");
    return hr;
  }
  hr = AnalyseSurfacePixelFormat(m_pPrimary, &m_PixelFormat);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Failed to get pixel format from surface.\n");
    return hr;
  }
  LogPrintf(g_Log, "Direct draw initialized correctly.\n");

  DDCAPS caps{};
  caps.dwSize = sizeof(caps);
  hr = m_pDirectDraw->GetCaps(&caps, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Failed to get overlay caps.\n");
    return hr;
  }
  // All three capabilities are needed: the overlay itself, stretching it to the screen in Show,
  // and the destination colour key that limits it to the desktop's key colour.
  m_bOverlaySupported = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
  m_bOverlayStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
  m_bDestColourKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
  if (!m_bOverlaySupported || !m_bOverlayStretch || !m_bDestColourKey) {
    LogPrintf(g_Log, "Bad overlay caps.\n");
    LogPrintf(g_Log, "Overlay.Enabled (%s).\n", TrueFalse(m_bOverlaySupported));
    LogPrintf(g_Log, "Overlay.Stretch(%s).\n", TrueFalse(m_bOverlayStretch));
    LogPrintf(g_Log, "Overlay.DestCKey(%s).\n", TrueFalse(m_bDestColourKey));
    return E_FAIL;
  }
  // UYVY is tried first, then YUY2. The index of the format that worked selects the byte order for
  // WriteMacropixel.
  const DWORD formats[2] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
  bool created = false;
  for (int i = 0; i < 2 && !created; ++i) {
    DDSURFACEDESC2 od{};
    od.dwSize = sizeof(od);
    od.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    od.dwHeight = (DWORD)height;
    od.dwWidth = (DWORD)width;
    od.dwBackBufferCount = 1;
    od.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    od.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    od.ddpfPixelFormat.dwFourCC = formats[i];
    // The overlay is a flip chain with one back buffer, so Present can write a frame out of sight
    // and then swap it in.
    od.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    if (m_pDirectDraw->CreateSurface(&od, &m_pOverlay, nullptr) == DD_OK) {
      created = true;
      m_PackOrder = i == 0 ? PACK_UYVY : PACK_YUY2;
      DDBLTFX fx{};
      fx.dwSize = sizeof(fx);
      fx.dwFillColor = 0;
      m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    }
  }
  if (!created) {
    LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
    LogPrintf(g_Log, "Failed to create overaly.\n");
    return E_FAIL;
  }
  // DirectDraw checks dwSize, so it has to be set before the query. The overlay's format then
  // replaces the primary surface's format in this field.
  m_PixelFormat.pixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  m_pOverlay->GetPixelFormat(&m_PixelFormat.pixelFormat);
  DDSCAPS2 backCaps{};
  backCaps.dwCaps = DDSCAPS_BACKBUFFER;
  hr = m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
  if (FAILED(hr)) return hr;
  LogPrintf(g_Log, "Overlay initialized correctly.\n");
  m_bReady = true;
  return hr;
}

// Stretches the whole overlay over the whole primary surface, as the null rectangle asks, and
// shows it where the primary surface has the key colour.
HRESULT OverlayRenderer::Show(DWORD colourKey) {
  if (!m_pOverlay || !m_pPrimary) return E_FAIL;
  RECT source = {0, 0, m_iWidth, m_iHeight};
  DDOVERLAYFX fx{};
  fx.dwSize = sizeof(fx);
  // Equal low and high values make the key a single colour, not a range.
  fx.dckDestColorkey.dwColorSpaceLowValue = colourKey;
  fx.dckDestColorkey.dwColorSpaceHighValue = colourKey;
  // Kept so that Present can show the overlay again after a surface was lost.
  m_dwColourKey = colourKey;
  return m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
}

// Writes one frame into the back buffer and flips it to the front. The pixels must cover m_iWidth
// x m_iHeight without gaps between the rows.
HRESULT OverlayRenderer::Present(const void* pixels) {
  if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer || !pixels) return E_FAIL;
  bool restored = false;
  IDirectDrawSurface7* surfaces[3] = {m_pPrimary, m_pOverlay, m_pBackBuffer};
  for (IDirectDrawSurface7* s : surfaces) {
    // Surfaces can be lost, for example on a change of display mode, and must be restored before
    // they can be locked or flipped.
    if (s->IsLost() == DDERR_SURFACELOST) {
      if (FAILED(s->Restore())) return E_FAIL;
      restored = true;
    }
  }
  if (restored) Show(m_dwColourKey);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)) || !desc.lpSurface) return E_FAIL;
  const uint32_t* source = static_cast<const uint32_t*>(pixels);
  uint8_t* rows = static_cast<uint8_t*>(desc.lpSurface);
  // The source advances by m_iWidth pixels per row, the destination by lPitch bytes, which may be
  // more than a packed row needs.
  for (int y = 0; y < m_iHeight; ++y)
    PackRow(source + (size_t)y * m_iWidth, m_iWidth, m_bYuvInput, m_PackOrder, rows + (size_t)y * desc.lPitch);
  // A locked surface cannot be flipped, so the unlock comes first. The flip swaps the memory
  // behind the surfaces, so m_pBackBuffer is again the hidden one for the next frame.
  m_pBackBuffer->Unlock(nullptr);
  m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
  return 0;
}
