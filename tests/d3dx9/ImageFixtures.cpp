/*
 * Builds image files in memory so the tests need no files on disk. DDS files are written by hand,
 * field by field at fixed offsets, with no check that header and data agree, so a test can make a
 * file that lies about itself. The other kinds go through stb_image_write, whose output is
 * collected by a callback.
 */
#include "ImageFixtures.h"

#include <stb_image_write.h>

namespace d3dxtest {
namespace {
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}
// stb may call this several times for one image, so it appends and never replaces.
void Append(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), (uint8_t*)data, (uint8_t*)data + size);
}
}  // namespace

Bytes MakeDds(const DdsHeader& h, const Bytes& data) {
  Bytes f(128, 0);
  f[0] = 'D'; f[1] = 'D'; f[2] = 'S'; f[3] = ' ';
  Put32(f, 4, h.headerSize);
  Put32(f, 8, 0x1007 | (h.mipCount > 1 ? 0x20000 : 0));  // caps, height, width, pixel format
  Put32(f, 12, h.height);
  Put32(f, 16, h.width);
  Put32(f, 28, h.mipCount);
  Put32(f, 76, 32);
  if (h.fourcc) {
    Put32(f, 80, 0x4);
    Put32(f, 84, h.fourcc);
  } else {
    // Without a FourCC the masks describe the pixels, and a zero alpha mask also drops the alpha
    // flag.
    Put32(f, 80, 0x40 | (h.a ? 0x1 : 0));
    Put32(f, 88, h.bitCount);
    Put32(f, 92, h.r);
    Put32(f, 96, h.g);
    Put32(f, 100, h.b);
    Put32(f, 104, h.a);
  }
  Put32(f, 108, 0x1000 | (h.mipCount > 1 ? 0x400008 : 0) | (h.cube ? 0x8 : 0));
  Put32(f, 112, h.cube ? 0xfe00 : 0);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Bytes EncodeImage(D3DXIMAGE_FILEFORMAT kind, int w, int h, int comps, const uint8_t* px) {
  Bytes out;
  switch (kind) {
    case D3DXIFF_PNG: stbi_write_png_to_func(Append, &out, w, h, comps, px, w * comps); break;
    case D3DXIFF_BMP: stbi_write_bmp_to_func(Append, &out, w, h, comps, px); break;
    case D3DXIFF_TGA: stbi_write_tga_to_func(Append, &out, w, h, comps, px); break;
    case D3DXIFF_JPG: stbi_write_jpg_to_func(Append, &out, w, h, comps, px, 100); break;
    // Any other kind gives an empty result, which callers can test for.
    default: break;
  }
  return out;
}

Bytes Fill32(uint32_t argb, uint32_t texels) {
  Bytes b(texels * 4);
  for (uint32_t i = 0; i < texels; ++i) Put32(b, i * 4, argb);
  return b;
}

}  // namespace d3dxtest
