/*
 * Picks texture formats the display adapter accepts and rewrites the pixels of loaded textures.
 * The Choose functions walk a preference list, ordered by whether the display is 16-bit R5G6B5,
 * and ask CheckTextureFormat about each entry; that check keeps the Direct3D object and display
 * mode in globals between calls. The two pixel functions lock each mip level and take bits apart
 * with the masks of GetFormatChannelMasks, so they work only on the uncompressed formats in that
 * table.
 */
#include "Graphics/TextureFormats.h"

#include <algorithm>
#include <initializer_list>

#include "Utils/Log.h"

// Compared with the mean of the raw colour fields, so its scale follows the format: the mean runs
// to 255 in A8R8G8B8 but only to 15 in A4R4G4B4.
float g_ColorKeyThreshold = 5.0f;

namespace {
const char kTexMapSource[] = "src/Graphics/TexMap";

IDirect3D9* g_pFormatDirect3D = nullptr;
D3DDISPLAYMODE g_FormatDisplayMode{};
bool g_FormatChecked = false;

D3DFORMAT DisplayFormat(IDirect3DDevice9* device) {
  // Zeroed first, so if the query fails without filling it the format reads as D3DFMT_UNKNOWN and
  // the callers take their list for displays other than R5G6B5.
  D3DDISPLAYMODE mode{};
  device->GetDisplayMode(0, &mode);
  return mode.Format;
}

// The first accepted format of the list; the marked index checks with refresh.
D3DFORMAT FirstAccepted(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats, int refreshIndex = -1) {
  int i = 0;
  for (D3DFORMAT f : formats) {
    // The default refreshIndex of -1 matches no position, so such a search uses the cached display
    // mode once it has been read.
    if (CheckTextureFormat(device, f, i == refreshIndex)) return f;
    ++i;
  }
  return D3DFMT_UNKNOWN;
}
}  // namespace

// Answers from the cached Direct3D object and display mode, which are fetched on the first call or
// on a refresh. After a change of display mode the old answer stays in use until some caller asks
// for a refresh.
bool CheckTextureFormat(IDirect3DDevice9* device, D3DFORMAT format, bool refresh) {
  if (!g_FormatChecked || refresh) {
    // The Direct3D object is kept for the process, one reference.
    IDirect3D9* d3d = nullptr;
    // GetDirect3D adds a reference. The new one is taken before the old one is released, so the
    // count cannot reach zero between the two when both are the same object.
    device->GetDirect3D(&d3d);
    if (g_pFormatDirect3D) g_pFormatDirect3D->Release();
    g_pFormatDirect3D = d3d;
    if (d3d) d3d->GetAdapterDisplayMode(0, &g_FormatDisplayMode);
    g_FormatChecked = true;
  }
  if (!g_pFormatDirect3D) return false;
  // Asks about adapter 0 and the hardware device with usage 0, that is, an ordinary texture rather
  // than a render target.
  return SUCCEEDED(g_pFormatDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_FormatDisplayMode.Format, 0,
                                                        D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device) {
  if (DisplayFormat(device) == D3DFMT_R5G6B5)
    return FirstAccepted(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8});
  return FirstAccepted(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4});
}

// Differs from ChooseAlphaTextureFormat in its fallbacks: an R5G6B5 display gets no 32-bit choice,
// and on others A4R4G4B4 comes before A8R3G3B2. The result is D3DFMT_UNKNOWN when nothing in the
// list is accepted.
D3DFORMAT ChooseAlphaTextureFormat2(IDirect3DDevice9* device) {
  if (DisplayFormat(device) == D3DFMT_R5G6B5) return FirstAccepted(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
  return FirstAccepted(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
}

D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device) {
  // On a 16-bit display the first entry is checked with refresh, so the display mode is read anew
  // and the rest of the list is judged by it.
  if (DisplayFormat(device) == D3DFMT_R5G6B5)
    return FirstAccepted(device, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, 0);
  return FirstAccepted(device, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
}

D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device) {
  if (DisplayFormat(device) == D3DFMT_R5G6B5)
    return FirstAccepted(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                         0);
  return FirstAccepted(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
}

// Masks select a field inside the pixel and shifts bring it down to bit 0. A format that is not
// listed, such as a DXT one, returns bitsPerPixel 0, which callers must test before touching
// pixels.
FormatChannelMasks GetFormatChannelMasks(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      // X8R8G8B8 shares this entry, so its unused top byte is treated as an alpha field.
      return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    case D3DFMT_R5G6B5:
      return {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
      return {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
      return {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0};
    case D3DFMT_A8:
      return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
      return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0};
    default:
      return {0, 0, 0, 0, 0, 0, 0, 0, 0};
  }
}

void MakeAlphaFromColor(IDirect3DTexture9* texture, bool twoLevel) {
  if (!texture) return;
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC d;
    texture->GetLevelDesc(level, &d);
    FormatChannelMasks m = GetFormatChannelMasks(d.Format);
    if (m.bitsPerPixel == 0) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kTexMapSource, (unsigned)__LINE__);
      return;
    }
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(level, &lr, nullptr, 0))) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kTexMapSource, (unsigned)__LINE__);
      continue;
    }
    // Largest value of the alpha field: 0xF000 >> 12 = 15 for A4R4G4B4, 255 for A8R8G8B8, and 0
    // for a format without alpha, whose pixels then stay as they were.
    const uint32_t alphaMax = m.alphaMask >> m.alphaShift;
    for (UINT y = 0; y < d.Height; ++y) {
      // Rows are stepped by Pitch, which may be larger than the width in bytes.
      uint8_t* row = static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch;
      for (UINT x = 0; x < d.Width; ++x) {
        uint32_t p;
        // Only 16-bit and 32-bit pixels are rewritten; an A8 texture has no colour to average and
        // passes through unchanged.
        if (m.bitsPerPixel == 32)
          p = reinterpret_cast<uint32_t*>(row)[x];
        else if (m.bitsPerPixel == 16)
          p = reinterpret_cast<uint16_t*>(row)[x];
        else
          continue;
        uint32_t v = (((p & m.redMask) >> m.redShift) + ((p & m.greenMask) >> m.greenShift) +
                      ((p & m.blueMask) >> m.blueShift)) / 3;
        // The comparison is strict: with a threshold of 5 a mean of 4 becomes transparent and a
        // mean of 5 fully opaque.
        uint32_t alpha = twoLevel ? (g_ColorKeyThreshold > (float)v ? 0 : alphaMax) : v;
        p = (p & ~m.alphaMask) | ((alpha << m.alphaShift) & m.alphaMask);
        if (m.bitsPerPixel == 32)
          reinterpret_cast<uint32_t*>(row)[x] = p;
        else
          reinterpret_cast<uint16_t*>(row)[x] = (uint16_t)p;
      }
    }
    texture->UnlockRect(level);
  }
}

void CombineDiffuseAndAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* diffuse,
                            IDirect3DTexture9* alpha) {
  if (!diffuse || !alpha) return;
  // Only levels present in both textures are combined; further levels of the alpha texture keep
  // their old colour.
  DWORD levels = std::min(diffuse->GetLevelCount(), alpha->GetLevelCount());
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC dd, ad;
    diffuse->GetLevelDesc(level, &dd);
    alpha->GetLevelDesc(level, &ad);
    // Pixels are paired one to one, so sizes must match. A mismatch ends the work, while levels
    // handled before it stay combined.
    if (dd.Width != ad.Width || dd.Height != ad.Height) {
      LogPrintf(g_Log, "Error: Diffuse and alpha surfaces has not equal size!\n");
      LogPrintf(g_Log, "\tAlpha: %s\n", alphaName ? alphaName : "");
      LogPrintf(g_Log, "\tDiffuse: %s\n", diffuseName ? diffuseName : "");
      return;
    }
    FormatChannelMasks dm = GetFormatChannelMasks(dd.Format), am = GetFormatChannelMasks(ad.Format);
    // The pixel reader below knows 16 and 32 bits only, so unlisted and 8-bit formats are turned
    // away before anything is locked.
    if (!dm.bitsPerPixel || !am.bitsPerPixel || dm.bitsPerPixel == 8 || am.bitsPerPixel == 8) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kTexMapSource, (unsigned)__LINE__);
      return;
    }
    D3DLOCKED_RECT dl, al;
    if (FAILED(diffuse->LockRect(level, &dl, nullptr, D3DLOCK_READONLY))) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kTexMapSource, (unsigned)__LINE__);
      return;
    }
    if (FAILED(alpha->LockRect(level, &al, nullptr, 0))) {
      // The diffuse level is already locked here and has to be unlocked before leaving.
      diffuse->UnlockRect(level);
      LogPrintf(g_Log, "Error in %s, line %u\n", kTexMapSource, (unsigned)__LINE__);
      return;
    }
    auto read = [](const uint8_t* row, uint32_t bpp, UINT x) -> uint32_t {
      return bpp == 32 ? reinterpret_cast<const uint32_t*>(row)[x] : reinterpret_cast<const uint16_t*>(row)[x];
    };
    // Each channel rescaled from the source field width to the destination's.
    auto convert = [](uint32_t p, uint32_t smask, uint32_t sshift, uint32_t dmask, uint32_t dshift) -> uint32_t {
      uint32_t smax = smask >> sshift, dmax = dmask >> dshift;
      // A channel missing on either side gives 0, which also avoids dividing by zero. Otherwise
      // full scale maps to full scale: 5-bit 31 becomes 31 * 255 / 31 = 255, and 16 becomes 131.
      if (!smax || !dmax) return 0;
      uint32_t v = (p & smask) >> sshift;
      return ((v * dmax / smax) << dshift) & dmask;
    };
    for (UINT y = 0; y < ad.Height; ++y) {
      const uint8_t* drow = static_cast<const uint8_t*>(dl.pBits) + (size_t)y * dl.Pitch;
      uint8_t* arow = static_cast<uint8_t*>(al.pBits) + (size_t)y * al.Pitch;
      for (UINT x = 0; x < ad.Width; ++x) {
        uint32_t s = read(drow, dm.bitsPerPixel, x);
        uint32_t colour = dd.Format == ad.Format
                              ? s & (am.redMask | am.greenMask | am.blueMask)
                              : convert(s, dm.redMask, dm.redShift, am.redMask, am.redShift) |
                                    convert(s, dm.greenMask, dm.greenShift, am.greenMask, am.greenShift) |
                                    convert(s, dm.blueMask, dm.blueShift, am.blueMask, am.blueShift);
        // Keeps the alpha bits already in the target and replaces everything else.
        uint32_t p = (read(arow, am.bitsPerPixel, x) & am.alphaMask) | colour;
        if (am.bitsPerPixel == 32)
          reinterpret_cast<uint32_t*>(arow)[x] = p;
        else
          reinterpret_cast<uint16_t*>(arow)[x] = (uint16_t)p;
      }
    }
    alpha->UnlockRect(level);
    diffuse->UnlockRect(level);
  }
}
