/*
 * Gives the graphics tests a device and image files built in memory. The harness lends its device
 * to the global state manager for as long as it lives. The image makers start from a zero-filled
 * vector and write header fields by byte offset, so a field that is not written stays 0.
 */
#include "GraphicsHarness.h"

#include <algorithm>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

namespace qmgfxtest {
namespace {
// Copies in the machine's byte order, which must be little-endian for these file formats; the
// bytes must already exist in v.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(&v[at], &x, 2); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }
}  // namespace

Harness::Harness(UINT w, UINT h) : HeadlessDevice({w, h}) {
  if (device) CDeviceStateManager::GetInstance().SetDevice(device);
}

Harness::~Harness() {
  // Another device may have been set since; only our own is withdrawn, before the base class is
  // destroyed.
  if (CDeviceStateManager::GetInstance().GetDevice() == device) CDeviceStateManager::GetInstance().SetDevice(nullptr);
}

std::string LogText() { return g_Log.GetText(); }

std::vector<uint8_t> MakeBmp(UINT w, UINT h, uint32_t (*pixel)(UINT x, UINT y)) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
  UINT row = (w * 3 + 3) & ~3u;
  std::vector<uint8_t> v(54 + (size_t)row * h, 0);
  v[0] = 'B', v[1] = 'M';
  Put32(v, 2, (uint32_t)v.size());
  Put32(v, 10, 54);
  Put32(v, 14, 40);
  Put32(v, 18, w);
  Put32(v, 22, h);
  Put16(v, 26, 1);
  Put16(v, 28, 24);
  Put32(v, 34, (uint32_t)((size_t)row * h));
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      uint32_t c = pixel(x, y);
      uint8_t* p = &v[54 + (size_t)(h - 1 - y) * row + x * 3];  // bottom-up rows
      p[0] = (uint8_t)c, p[1] = (uint8_t)(c >> 8), p[2] = (uint8_t)(c >> 16);
    }
  return v;
}

std::vector<uint8_t> MakeDxtDds(UINT w, UINT h, UINT levels, bool dxt5) {
  size_t data = 0;
  UINT lw = w, lh = h;
  for (UINT i = 0; i < levels; ++i) {
    // Blocks cover 4 x 4 pixels, and a smaller level still takes a whole one. A 16 x 16 DXT1 chain
    // of 5 levels has 16 + 4 + 1 + 1 + 1 = 23 blocks, 184 bytes.
    data += (size_t)std::max(1u, (lw + 3) / 4) * std::max(1u, (lh + 3) / 4) * (dxt5 ? 16 : 8);
    lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2);
  }
  std::vector<uint8_t> v(128 + data, 0);
  std::memcpy(&v[0], "DDS ", 4);
  Put32(v, 4, 124);
  Put32(v, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mips, linear size
  Put32(v, 12, h);
  Put32(v, 16, w);
  Put32(v, 20, (uint32_t)((size_t)std::max(1u, (w + 3) / 4) * std::max(1u, (h + 3) / 4) * (dxt5 ? 16 : 8)));
  Put32(v, 28, levels);
  Put32(v, 76, 32);
  Put32(v, 80, 0x4);  // FourCC
  std::memcpy(&v[84], dxt5 ? "DXT5" : "DXT1", 4);
  Put32(v, 108, 0x1000 | 0x8 | 0x400000);  // texture, complex, mipmap
  return v;
}

}  // namespace qmgfxtest
