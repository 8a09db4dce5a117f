// Pixels of locked surfaces in the uncompressed 8-, 16- and 32-bit layouts,
// read and written through one normalised colour.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <vector>

struct PixelRGB {
  float r, g, b;
};
// Column x, row y: image[x][y].
typedef std::vector<std::vector<PixelRGB>> FloatImage;
typedef std::function<PixelRGB(unsigned level, unsigned x, unsigned y)> PixelGenerator;

// Whether the layout is one of the handled ones.
bool IsPixelFormatSupported(D3DFORMAT format);

void GetPixelColor(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR& color);
// Writes red, green and blue; the pixel's alpha bits keep their value.
void SetPixelColor(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& color);

bool CopyColorChannels(IDirect3DSurface9* destination, IDirect3DSurface9* source);
bool CopyColorChannels(IDirect3DTexture9* destination, IDirect3DTexture9* source);

void ConvertLuminanceToAlpha(IDirect3DTexture9* texture);
void ConvertLuminanceToAlpha(IDirect3DSurface9* surface);

HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& color);
HRESULT FillSurfaceFromImage(IDirect3DSurface9* surface, const FloatImage& image);
void FillTextureFromImage(IDirect3DTexture9* texture, const FloatImage& image);
void FillTextureFromFunction(IDirect3DTexture9* texture, const PixelGenerator& generator);
