/*
 * Wraps DirectDraw 7 calls that query pixel formats and overlay abilities, create, clear and lock
 * surfaces and adjust overlay color controls, and also saves a GDI bitmap as a BMP file. The
 * functions hold no state between calls; the caller passes in the interfaces and keeps the
 * surfaces it gets back. Structures handed to DirectDraw are zeroed and given their dwSize first,
 * because DirectDraw rejects a structure whose size field is wrong. Both surface creators can
 * finish through ClearSurface, and the pixel format analysis is built on the two bit-counting
 * helpers.
 */
#include "Graphics/DirectDrawSurface.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Utils/Log.h"

int LowestSetBit(uint32_t mask) {
  // A zero mask has to leave here, since the shifting loop below would never find a set bit. For
  // 0xF800 the loop shifts 11 times and returns 11.
  if (!mask) return 0;
  int i = 0;
  while (!(mask & 1u)) mask >>= 1, ++i;
  return i;
}

int CountSetBits(uint32_t mask) {
  int n = 0;
  // Each pass clears the lowest set bit, so the loop runs once per set bit: 0x07E0 gives 6.
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

// With flags equal to 0 the answer is true for any value.
bool HasAllFlags(uint32_t value, uint32_t flags) { return (value & flags) == flags; }

void ClampToRange(LONG* value, LONG maximum) {
  if (*value < 0) *value = 0;
  if (*value > maximum) *value = maximum;
}

// Derives shift, maximum and loss of each channel from its bit mask. A 16-bit 5-6-5 format with
// red mask 0xF800 gives red shift 11, maximum 31 and loss 3. When GetPixelFormat fails, the
// derived fields keep their earlier contents.
HRESULT AnalyseSurfacePixelFormat(IDirectDrawSurface7* surface, SurfaceFormatInfo* info) {
  std::memset(&info->pixelFormat, 0, sizeof info->pixelFormat);
  info->pixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  HRESULT hr = surface->GetPixelFormat(&info->pixelFormat);
  if (FAILED(hr)) return hr;
  const DDPIXELFORMAT& f = info->pixelFormat;
  info->bytesPerPixel = static_cast<uint8_t>(f.dwRGBBitCount / 8);
  const uint32_t masks[4] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, f.dwRGBAlphaBitMask};
  uint8_t* shifts[4] = {&info->redShift, &info->greenShift, &info->blueShift, &info->alphaShift};
  uint8_t* maxima[4] = {&info->redMax, &info->greenMax, &info->blueMax, &info->alphaMax};
  int8_t* losses[4] = {&info->redLoss, &info->greenLoss, &info->blueLoss, &info->alphaLoss};
  for (int i = 0; i < 4; ++i) *shifts[i] = static_cast<uint8_t>(LowestSetBit(masks[i]));
  for (int i = 0; i < 4; ++i) {
    // A channel without a mask has n = 0 and so gets maximum 0 and loss 8. The test for 32 bits is
    // needed because shifting a 32-bit value by 32 is undefined.
    int n = CountSetBits(masks[i]);
    *maxima[i] = static_cast<uint8_t>(n >= 32 ? 0 : ((1u << n) - 1));
    *losses[i] = static_cast<int8_t>(8 - n);
  }
  return hr;
}

HRESULT GetDirectDrawCaps(IDirectDraw7* directDraw, DDCAPS* caps) {
  std::memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof(DDCAPS);
  // The second argument would receive the caps of the software emulation; null asks for the
  // driver's caps only.
  return directDraw->GetCaps(caps, nullptr);
}

HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps* out) {
  DDCAPS caps;
  HRESULT hr = GetDirectDrawCaps(directDraw, &caps);
  if (FAILED(hr)) return hr;
  // Assigning a masked value to a bool turns any nonzero bit into true, so high flag bits are not
  // lost.
  out->overlay = caps.dwCaps & DDCAPS_OVERLAY;
  out->stretch = caps.dwCaps & DDCAPS_OVERLAYSTRETCH;
  out->sourceColorKey = caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY;
  out->destinationColorKey = caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY;
  out->colorControls = caps.dwCaps2 & DDCAPS2_COLORCONTROLOVERLAY;
  out->fourccCopy = caps.dwCaps2 & DDCAPS2_COPYFOURCC;
  // The driver reports stretch factors in thousandths: 1000 becomes 1.0.
  out->minStretch = caps.dwMinOverlayStretch * 0.001f;
  out->maxStretch = caps.dwMaxOverlayStretch * 0.001f;
  out->sourceBoundaryAlignment = caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC;
  out->sourceSizeAlignment = caps.dwCaps & DDCAPS_ALIGNSIZESRC;
  out->destinationBoundaryAlignment = caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST;
  out->destinationSizeAlignment = caps.dwCaps & DDCAPS_ALIGNSIZEDEST;
  out->destinationSizeStep = caps.dwAlignSizeDest;
  return hr;
}

// Translates the DDSURF_ flags into a surface description. A primary surface gets no width or
// height, as it takes the size of the display mode. An explicit format wins over DDSURF_PALETTE8.
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, unsigned flags,
                                uint8_t backBuffers, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  if (flags & DDSURF_PRIMARY) {
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if ((flags & DDSURF_PRIMARYFLIP) && backBuffers > 0) {
      desc.dwBackBufferCount = backBuffers;
      desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
      desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
  } else {
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = width;
    desc.dwHeight = height;
    if (flags & DDSURF_OVERLAYFLIP) {
      // This assigns the caps instead of adding to them, so it must stay ahead of the texture,
      // device and memory flags that are or-ed in below.
      desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
      desc.dwBackBufferCount = backBuffers;
      desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    }
  }
  if (format) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat = *format;
  } else if (flags & DDSURF_PALETTE8) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    desc.ddpfPixelFormat.dwRGBBitCount = 8;
  }
  if (flags & DDSURF_TEXTURE) {
    desc.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
    if (flags & DDSURF_MIPMAPS) {
      desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
      DWORD levels = 1;
      // Halves the shorter side until it is 2 or less. For 64 x 256 the passes see 64, 32, 16, 8
      // and 4, which gives 6 levels, the last with a shorter side of 2.
      for (DWORD m = width < height ? width : height; m > 2; m /= 2) ++levels;
      desc.dwMipMapCount = levels;
      desc.dwFlags |= DDSD_MIPMAPCOUNT;
    }
  }
  if (flags & DDSURF_3DDEVICE) desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
  if (flags & DDSURF_SYSTEMMEMORY) desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  HRESULT hr = directDraw->CreateSurface(&desc, surface, nullptr);
  // The returned code is that of the creation alone; the result of the clear is not passed on.
  if (SUCCEEDED(hr) && (flags & DDSURF_CLEAR) && *surface) ClearSurface(*surface);
  return hr;
}

// Tries the two packed YUV formats in order and returns the index of the one that worked, 0 for
// UYVY or 1 for YUY2, or -1 when both fail. The format output is written only on success.
int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format) {
  // The first character in the low byte.
  auto fourcc = [](const char* c) { return (DWORD)(BYTE)c[0] | (DWORD)(BYTE)c[1] << 8 | (DWORD)(BYTE)c[2] << 16 | (DWORD)(BYTE)c[3] << 24; };
  const DWORD codes[2] = {fourcc("UYVY"), fourcc("YUY2")};
  for (int i = 0; i < 2; ++i) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = codes[i];
    if (directDraw->CreateSurface(&desc, surface, nullptr) == DD_OK) {
      ClearSurface(*surface);
      if (format) *format = desc.ddpfPixelFormat;
      return i;
    }
  }
  LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
  return -1;
}

HRESULT ClearSurface(IDirectDrawSurface7* surface) {
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof fx);
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  // The null destination rectangle makes the fill cover the whole surface, and a color fill needs
  // no source.
  return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
}

// On success the surface stays locked, and the caller must unlock it when done. Rows are pitch
// bytes apart, which can be more than the width in bytes. On failure the result is null and pitch
// is left alone.
void* LockSurfaceForWriting(IDirectDrawSurface7* surface, LONG* pitch) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  if (surface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK) return nullptr;
  if (pitch) *pitch = desc.lPitch;
  return desc.lpSurface;
}

DWORD AdjustColorControl(IDirectDrawColorControl* control, DWORD which, int steps) {
  DDCOLORCONTROL c;
  std::memset(&c, 0, sizeof c);
  c.dwSize = sizeof c;
  control->GetColorControls(&c);
  DWORD supported = c.dwFlags;
  // A zero control or zero steps makes the call a pure query of the supported controls.
  if (which == 0 || steps == 0) return supported;
  // One step is a hundredth of each clamped range, so 100 steps take brightness from 0 to 10000 or
  // gamma from 0 to 500.
  switch (which) {
    case DDCOLOR_BRIGHTNESS:
      c.lBrightness += 100 * steps;
      ClampToRange(&c.lBrightness, 10000);
      break;
    case DDCOLOR_CONTRAST:
      c.lContrast += 200 * steps;
      ClampToRange(&c.lContrast, 20000);
      break;
    case DDCOLOR_HUE:
      // The fraction is dropped after scaling: 3 steps make 5.4 and add 5.
      c.lHue += static_cast<LONG>(1.8 * steps);
      break;
    case DDCOLOR_SATURATION:
      c.lSaturation += 200 * steps;
      ClampToRange(&c.lSaturation, 20000);
      break;
    case DDCOLOR_SHARPNESS:
      // Integer division means that fewer than 10 steps change nothing, while 25 steps add 2.
      c.lSharpness += steps / 10;
      ClampToRange(&c.lSharpness, 10);
      break;
    case DDCOLOR_GAMMA:
      c.lGamma += 5 * steps;
      ClampToRange(&c.lGamma, 500);
      break;
    default:
      break;
  }
  // Restricts the write to the chosen control, though the structure holds the values of the others
  // too.
  c.dwFlags = which;
  control->SetColorControls(&c);
  return supported;
}

namespace {

// Writes the low byte first, as BMP requires, whatever the byte order or structure padding of the
// build.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void WriteBitmapFile(const char* fileName, HDC dc, HBITMAP bitmap, int width, int height) {
  if (!fileName || width <= 0 || height <= 0) return;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  uint32_t rowSize = (3u * width + 3) / 4 * 4;
  uint32_t imageSize = rowSize * static_cast<uint32_t>(height);
  std::vector<uint8_t> pixels(imageSize, 0);

  BITMAPINFOHEADER header;
  std::memset(&header, 0, sizeof header);
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  // A positive height asks for rows from the bottom up, the order a BMP file stores, so the pixels
  // can be written as they come.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = imageSize;
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader = header;
  // GetDIBits needs a bitmap that is not selected into a device context. Failing here, before the
  // file is opened, leaves an existing file untouched.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) <= 0) return;

  std::vector<uint8_t> out;
  // The low byte first turns this into the letters BM. The pixel offset of 54 further down is the
  // 14-byte file header plus the 40-byte info header.
  Put16(out, 0x4D42);
  Put32(out, 54 + imageSize);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, BI_RGB);
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  FILE* f = std::fopen(fileName, "wb");
  if (!f) return;  // nothing written when the file cannot be created
  std::fwrite(out.data(), 1, out.size(), f);
  std::fwrite(pixels.data(), 1, pixels.size(), f);
  std::fclose(f);
}
