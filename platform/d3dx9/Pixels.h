// Pixel formats of D3DX's image code: sizes, and conversion of whole
// surfaces between a Direct3D format and 8-bit RGBA (top-left origin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9core.h"

namespace qmdx {

// An image in memory as 8-bit R, G, B, A per pixel, rows from the top.
struct Rgba {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint8_t> px;  // width * height * 4

  Rgba() = default;
  Rgba(UINT w, UINT h) : width(w), height(h), px((size_t)w * h * 4, 0) {}
  uint8_t* At(UINT x, UINT y) { return &px[((size_t)y * width + x) * 4]; }
  const uint8_t* At(UINT x, UINT y) const { return &px[((size_t)y * width + x) * 4]; }
};

bool IsSupportedFormat(D3DFORMAT format);
// The format of a numeric code (a FourCC or a D3DFORMAT value read from a
// file), when it is one this code knows.
bool FormatFromCode(DWORD code, D3DFORMAT* format);
bool IsCompressed(D3DFORMAT format);
bool HasAlpha(D3DFORMAT format);
// Bytes of one row (of blocks, for compressed formats) and of a whole level.
size_t RowPitch(D3DFORMAT format, UINT width);
size_t RowCount(D3DFORMAT format, UINT height);
size_t SurfaceBytes(D3DFORMAT format, UINT width, UINT height);

// Converts a surface of `format` with rows `pitch` bytes apart. Both return
// false for a format this code does not know.
bool DecodeSurface(D3DFORMAT format, const uint8_t* bits, size_t pitch, UINT width, UINT height, Rgba* out);
bool EncodeSurface(D3DFORMAT format, const Rgba& image, uint8_t* bits, size_t pitch);

// Texels equal to the key (as A8R8G8B8) become transparent black.
void ApplyColorKey(Rgba* image, D3DCOLOR key);

// Scales with the low byte of a D3DX filter: NONE copies (outside is
// transparent black), POINT picks the nearest texel, the others filter.
Rgba Resize(const Rgba& src, UINT width, UINT height, DWORD filter);

}  // namespace qmdx
