// Texture formats for the current display, and alpha made from colour.
#pragma once

#include <d3d9.h>

#include <cstdint>

// Threshold of the two-level alpha of MakeAlphaFromColor.
extern float g_ColorKeyThreshold;

bool CheckTextureFormat(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseAlphaTextureFormat2(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device);

struct FormatChannelMasks {
  uint32_t bitsPerPixel;
  uint32_t alphaMask, alphaShift;
  uint32_t redMask, redShift;
  uint32_t greenMask, greenShift;
  uint32_t blueMask, blueShift;
};
FormatChannelMasks GetFormatChannelMasks(D3DFORMAT format);

// Alpha = the mean of the colour fields, or with twoLevel 0 below the
// threshold and fully opaque from it.
void MakeAlphaFromColor(IDirect3DTexture9* texture, bool twoLevel);
// Copies the colour bits of the diffuse texture into the alpha texture, whose
// alpha bits stay.
void CombineDiffuseAndAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* diffuse,
                            IDirect3DTexture9* alpha);
