/*
 * Reads and writes pixels by describing a format as a byte count plus a shift and width for each
 * channel, so the same helpers serve every handled layout. Surface functions lock, pass the pixels
 * through these helpers as normalised floats and unlock; texture functions repeat that for the mip
 * levels. A format that is not handled has a byte count of zero, which the helpers test before
 * touching memory. A channel the format lacks reads as 0 and is skipped on writing.
 */
#include "Graphics/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Utils/Log.h"

namespace {

// The shift counts from the lowest bit of the pixel value that ReadPixel assembles; zero bits mean
// that the format has no such channel.
struct Field {
  uint8_t shift, bits;
};
struct Layout {
  uint8_t bytes;  // 0: not handled
  Field r, g, b, a;
};

// Formats with unused X bits share the entry of their alpha twin, so those bits are read and
// written as alpha. In R5G6B5, red takes 5 bits from bit 11, green 6 from bit 5 and blue the
// lowest 5.
Layout GetLayout(D3DFORMAT format) {
  switch ((DWORD)format) {
    case 21:  // A8R8G8B8
    case 22:  // X8R8G8B8
      return {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}};
    case 20:  // R8G8B8
      return {3, {16, 8}, {8, 8}, {0, 8}, {0, 0}};
    case 23:  // R5G6B5
      return {2, {11, 5}, {5, 6}, {0, 5}, {0, 0}};
    case 24:  // X1R5G5B5
    case 25:  // A1R5G5B5
      return {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}};
    case 26:  // A4R4G4B4
    case 30:  // X4R4G4B4
      return {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}};
    case 29:  // A8R3G3B2
      return {2, {5, 3}, {2, 3}, {0, 2}, {8, 8}};
    case 60:  // V8U8: U in red, V in green
      return {2, {0, 8}, {8, 8}, {0, 0}, {0, 0}};
    case 61:  // L6V5U5: U in red, V in green, L in blue
      return {2, {0, 5}, {5, 5}, {10, 6}, {0, 0}};
    default:
      return {0, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  }
}

// Gives 31 for 5 bits but 0 for an absent channel, so ReadChannel tests the width before dividing.
uint32_t MaxOf(Field f) { return (1u << f.bits) - 1u; }

// Builds the value from single bytes, lowest first, so 3-byte pixels need no special case and no
// alignment: bytes 11 22 33 (hex) become 0x332211.
uint32_t ReadPixel(const uint8_t* p, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

void WritePixel(uint8_t* p, unsigned bytes, uint32_t v) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

float ReadChannel(uint32_t pixel, Field f) {
  if (!f.bits) return 0.0f;
  return (float)((pixel >> f.shift) & MaxOf(f)) / (float)MaxOf(f);
}

// Truncated toward zero; values outside 0..1 keep their low bits.
uint32_t ToField(float channel, Field f) {
  float scaled = channel * (float)MaxOf(f);
  // The clamp keeps the float within what int32_t can hold, as a conversion out of that range is
  // undefined. In 8 bits, 0.5 gives 127, while 1.5 gives 382, of which StoreChannel's mask leaves
  // 126.
  scaled = std::clamp(scaled, -2147483648.0f, 2147483520.0f);
  return (uint32_t)(int32_t)scaled;
}

uint32_t StoreChannel(uint32_t pixel, Field f, float channel) {
  if (!f.bits) return pixel;
  uint32_t mask = MaxOf(f) << f.shift;
  return (pixel & ~mask) | ((ToField(channel, f) << f.shift) & mask);
}

// A plain average of the three channels, scaled to the width of the alpha field: pure red in an
// 8-bit layout gives 85.
uint32_t MeanAlphaField(uint32_t pixel, const Layout& l) {
  float sum = ReadChannel(pixel, l.r) + ReadChannel(pixel, l.g);
  sum = sum + ReadChannel(pixel, l.b);
  float mean = sum * 0.33333334f;
  return (uint32_t)(int32_t)(mean * (float)MaxOf(l.a));
}

// Every pixel of a locked surface through one function of the layout.
template <class F>
HRESULT ForEachPixel(IDirect3DSurface9* surface, F&& f) {
  D3DSURFACE_DESC d;
  if (FAILED(surface->GetDesc(&d))) return E_FAIL;
  Layout l = GetLayout(d.Format);
  // An unhandled format counts as success and is never locked, so S_OK does not prove that pixels
  // changed.
  if (!l.bytes) return S_OK;
  D3DLOCKED_RECT lr;
  HRESULT hr = surface->LockRect(&lr, nullptr, 0);
  if (FAILED(hr)) return hr;
  for (UINT y = 0; y < d.Height; ++y) {
    // Rows are found by the pitch, which can be larger than the width times the pixel size.
    uint8_t* row = static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch;
    for (UINT x = 0; x < d.Width; ++x) {
      uint8_t* p = row + (size_t)x * l.bytes;
      WritePixel(p, l.bytes, f(ReadPixel(p, l.bytes), l, x, y));
    }
  }
  surface->UnlockRect();
  return S_OK;
}

bool IsDxt(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

}  // namespace

bool IsPixelFormatSupported(D3DFORMAT format) { return GetLayout(format).bytes != 0; }

void GetPixelColor(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR& color) {
  Layout l = GetLayout(format);
  if (!l.bytes) return;
  uint32_t p = ReadPixel(static_cast<const uint8_t*>(row) + (size_t)x * l.bytes, l.bytes);
  color.r = ReadChannel(p, l.r);
  color.g = ReadChannel(p, l.g);
  color.b = ReadChannel(p, l.b);
  color.a = ReadChannel(p, l.a);
}

void SetPixelColor(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& color) {
  Layout l = GetLayout(format);
  if (!l.bytes) return;
  uint8_t* at = static_cast<uint8_t*>(row) + (size_t)x * l.bytes;
  uint32_t p = ReadPixel(at, l.bytes);
  p = StoreChannel(p, l.r, color.r);
  p = StoreChannel(p, l.g, color.g);
  p = StoreChannel(p, l.b, color.b);
  WritePixel(at, l.bytes, p);
}

// Copies the overlapping top left area without scaling and converts between formats on the way.
// False can also mean that the sizes differ, although the overlap has been copied by then.
bool CopyColorChannels(IDirect3DSurface9* destination, IDirect3DSurface9* source) {
  D3DSURFACE_DESC dd, sd;
  destination->GetDesc(&dd);
  source->GetDesc(&sd);
  UINT w = std::min(dd.Width, sd.Width), h = std::min(dd.Height, sd.Height);
  D3DLOCKED_RECT dl, sl;
  if (FAILED(destination->LockRect(&dl, nullptr, 0))) {
    LogPrintf(g_Log, "FAILED to lock destination texture!\n");
    return false;
  }
  if (FAILED(source->LockRect(&sl, nullptr, 0))) {
    LogPrintf(g_Log, "FAILED to lock source texture!\n");
    destination->UnlockRect();
    return false;
  }
  // Black for a source layout that is not handled.
  D3DXCOLOR color(0.0f, 0.0f, 0.0f, 0.0f);
  for (UINT y = 0; y < h; ++y) {
    const uint8_t* srow = static_cast<const uint8_t*>(sl.pBits) + (size_t)y * sl.Pitch;
    uint8_t* drow = static_cast<uint8_t*>(dl.pBits) + (size_t)y * dl.Pitch;
    for (UINT x = 0; x < w; ++x) {
      GetPixelColor(srow, sd.Format, x, color);
      SetPixelColor(drow, dd.Format, x, color);
    }
  }
  source->UnlockRect();
  destination->UnlockRect();
  return dd.Width == sd.Width && dd.Height == sd.Height;
}

// Pairs the levels by number and goes on after one fails, so false may leave a partly copied
// texture. Levels beyond the shorter chain stay as they were.
bool CopyColorChannels(IDirect3DTexture9* destination, IDirect3DTexture9* source) {
  D3DSURFACE_DESC sd;
  if (FAILED(source->GetLevelDesc(0, &sd)) || IsDxt(sd.Format)) {
    LogPrintf(g_Log, "FAILED to read info from DXT texture!\n");
    return false;
  }
  DWORD dn = destination->GetLevelCount(), sn = source->GetLevelCount();
  bool ok = dn == sn;
  DWORD n = std::min(dn, sn);
  for (DWORD level = 0; level < n; ++level) {
    IDirect3DSurface9* ds = nullptr;
    IDirect3DSurface9* ss = nullptr;
    destination->GetSurfaceLevel(level, &ds);
    source->GetSurfaceLevel(level, &ss);
    bool matched = ds && ss && CopyColorChannels(ds, ss);
    ok = ok && matched;
    if (ss) ss->Release();
    if (ds) ds->Release();
  }
  return ok;
}

void ConvertLuminanceToAlpha(IDirect3DSurface9* surface) {
  if (!surface) return;
  ForEachPixel(surface, [](uint32_t p, const Layout& l, UINT, UINT) {
    if (!l.a.bits) return p;
    uint32_t mask = MaxOf(l.a) << l.a.shift;
    return (p & ~mask) | ((MeanAlphaField(p, l) << l.a.shift) & mask);
  });
}

void ConvertLuminanceToAlpha(IDirect3DTexture9* texture) {
  if (!texture) return;
  D3DSURFACE_DESC d;
  if (FAILED(texture->GetLevelDesc(0, &d)) || !IsPixelFormatSupported(d.Format)) return;
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    IDirect3DSurface9* s = nullptr;
    if (FAILED(texture->GetSurfaceLevel(level, &s)) || !s) continue;
    ConvertLuminanceToAlpha(s);
    s->Release();
  }
}

HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& color) {
  return ForEachPixel(surface, [&](uint32_t p, const Layout& l, UINT, UINT) {
    p = StoreChannel(p, l.r, color.r);
    p = StoreChannel(p, l.g, color.g);
    p = StoreChannel(p, l.b, color.b);
    return StoreChannel(p, l.a, color.a);
  });
}

namespace {
// Alpha comes from the colour passed in, before it is rounded to the fields, unlike
// MeanAlphaField, which works from the stored bits.
uint32_t StoreRgbWithMean(uint32_t p, const Layout& l, const PixelRGB& c) {
  p = StoreChannel(p, l.r, c.r);
  p = StoreChannel(p, l.g, c.g);
  p = StoreChannel(p, l.b, c.b);
  if (!l.a.bits) return p;
  float mean = (c.r + c.g + c.b) * 0.33333334f;
  return StoreChannel(p, l.a, mean);
}
}  // namespace

HRESULT FillSurfaceFromImage(IDirect3DSurface9* surface, const FloatImage& image) {
  return ForEachPixel(surface, [&](uint32_t p, const Layout& l, UINT x, UINT y) {
    // An image smaller than the surface leaves the rest as it was.
    if (x >= image.size() || y >= image[x].size()) return p;
    return StoreRgbWithMean(p, l, image[x][y]);
  });
}

// The levels index the same image by their own pixel coordinates, without scaling: with a 4 x 4
// image and texture, level 1 takes the entries whose x and y are 0 or 1.
void FillTextureFromImage(IDirect3DTexture9* texture, const FloatImage& image) {
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    IDirect3DSurface9* s = nullptr;
    if (FAILED(texture->GetSurfaceLevel(level, &s)) || !s) continue;
    FillSurfaceFromImage(s, image);
    s->Release();
  }
}

// The generator receives the level as well, since x and y count that level's own pixels; it runs
// once per pixel, row by row.
void FillTextureFromFunction(IDirect3DTexture9* texture, const PixelGenerator& generator) {
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    IDirect3DSurface9* s = nullptr;
    if (FAILED(texture->GetSurfaceLevel(level, &s)) || !s) continue;
    ForEachPixel(s, [&](uint32_t p, const Layout& l, UINT x, UINT y) {
      return StoreRgbWithMean(p, l, generator(level, x, y));
    });
    s->Release();
  }
}
