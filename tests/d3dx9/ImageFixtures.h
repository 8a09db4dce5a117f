// Small image files built in memory for the D3DX tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9.h"

namespace d3dxtest {

using Bytes = std::vector<uint8_t>;

// A DDS file: the 128-byte header and then `data` as given.
struct DdsHeader {
  uint32_t width = 4, height = 4, mipCount = 1;
  uint32_t fourcc = 0;  // 0: uncompressed RGB(A) with the masks below
  uint32_t bitCount = 32, r = 0xff0000, g = 0xff00, b = 0xff, a = 0xff000000;
  bool cube = false;
  uint32_t headerSize = 124;
};
Bytes MakeDds(const DdsHeader& h, const Bytes& data);

// stb_image_write output of RGBA pixels (rows from the top) as PNG, BMP,
// TGA or JPG.
Bytes EncodeImage(D3DXIMAGE_FILEFORMAT kind, int w, int h, int comps, const uint8_t* px);

// A4R8G8B8 pixels repeated to fill a level.
Bytes Fill32(uint32_t argb, uint32_t texels);

}  // namespace d3dxtest
