// Image files in memory: JPEG, PNG, BMP, TGA (through stb_image) and DDS
// (our own reader), parsed into surfaces in their own pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Pixels.h"
#include "d3dx9tex.h"

namespace qmdx {

struct FileSurface {
  UINT width = 0;
  UINT height = 0;
  size_t pitch = 0;
  std::vector<uint8_t> bits;  // in the file image's format
};

struct FileImage {
  D3DXIMAGE_INFO info{};
  D3DFORMAT format = D3DFMT_UNKNOWN;  // format of `surfaces`
  UINT faces = 1;                     // 6 for a cube map
  UINT levels = 1;
  std::vector<FileSurface> surfaces;  // face-major: surfaces[face * levels + level]

  const FileSurface& At(UINT face, UINT level) const { return surfaces[face * levels + level]; }
};

// Largest edge accepted from a file; larger images are refused as bad data
// before anything is allocated for them.
constexpr UINT kMaxImageEdge = 16384;
constexpr uint64_t kMaxImagePixels = 1ull << 26;  // 256 MB as RGBA

// Both return D3D_OK, or D3DXERR_INVALIDDATA for anything not a complete
// image of a supported kind (short, truncated or lying headers included).
HRESULT ReadImageInfo(const void* data, size_t size, D3DXIMAGE_INFO* info);
HRESULT ReadImage(const void* data, size_t size, FileImage* image);

// Surface (face, level) of the file as RGBA.
bool DecodeFileSurface(const FileImage& image, UINT face, UINT level, Rgba* out);

}  // namespace qmdx
