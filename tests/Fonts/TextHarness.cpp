/*
 * Supplies the shared headless device of the text tests and builds font and texture images in
 * memory. Device::Get creates the device once, binds it to the state manager and clears it on each
 * call, so a test that has already drawn must not call Get again before reading its pixels.
 * FontImage::Bytes writes the header, the glyphs, the pairs and last the image from MakeTga.
 */
#include "TextHarness.h"

#include <cstdio>
#include <cstring>

#include "Graphics/DeviceStateManager.h"

namespace qmtext {
namespace {

// Appends the value low byte first, whatever the host's byte order: 0x104 becomes 04 01 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

Device::Device() : HeadlessDevice({512, 256}) {
  // Without a device the state manager is left alone, and ok() is what tests check.
  if (device) CDeviceStateManager::GetInstance().SetDevice(device);
}

Device& Device::Get() {
  // Allocated once and never deleted, so it is not torn down during program exit, when other
  // statics may already be gone.
  static Device* shared = new Device;
  if (shared->device) shared->Clear();
  return *shared;
}

void Device::Clear(D3DCOLOR color) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
}

std::vector<uint32_t> Device::Read() {
  std::vector<uint32_t> out = HeadlessDevice::Read();
  // The top byte is forced on so that tests can compare whole pixels with constants such as
  // 0xFF000000.
  for (uint32_t& p : out) p |= 0xFF000000;
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
  if (!f) return data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  return data;
}

std::string FontPath(const char* name) { return std::string(QM_FONT_DIR) + "/" + name; }

std::vector<uint8_t> MakeTga(int w, int h, uint8_t alpha) {
  std::vector<uint8_t> tga(18, 0);
  // Type 2 is uncompressed true colour. Sizes are stored low byte first: 512 becomes 00 02.
  tga[2] = 2;
  tga[12] = (uint8_t)w, tga[13] = (uint8_t)(w >> 8), tga[14] = (uint8_t)h, tga[15] = (uint8_t)(h >> 8);
  tga[16] = 32;
  // Eight alpha bits, with rows running from the top down.
  tga[17] = 0x28;
  for (int i = 0; i < w * h; ++i) tga.insert(tga.end(), {255, 255, 255, alpha});
  return tga;
}

std::vector<uint8_t> FontImage::Bytes() const {
  // A zero or negative size still gets a 1 x 1 image, while the header below keeps the size as
  // given.
  std::vector<uint8_t> image = MakeTga(textureWidth > 0 ? textureWidth : 1, textureHeight > 0 ? textureHeight : 1);
  std::vector<uint8_t> out = {'f', 'n', 't', '0', (uint8_t)version, 0xCC, 0xCC, 0xCC};
  Put32(out, lineHeight);
  Put32(out, (uint32_t)textureWidth);
  Put32(out, (uint32_t)textureHeight);
  // The overrides change only the numbers in the header. The records and the image that follow
  // keep their real length, so a test can make the two disagree.
  Put32(out, imageSize >= 0 ? (uint32_t)imageSize : (uint32_t)image.size());
  Put32(out, glyphCount >= 0 ? (uint32_t)glyphCount : (uint32_t)glyphs.size());
  Put32(out, pairCount >= 0 ? (uint32_t)pairCount : (uint32_t)pairs.size());
  for (const Glyph& g : glyphs)
    for (uint32_t v : {g.character, (uint32_t)g.xOffset, (uint32_t)g.yOffset, (uint32_t)g.x, (uint32_t)g.y,
                       (uint32_t)g.width, (uint32_t)g.height, (uint32_t)g.advance})
      Put32(out, v);
  for (const Pair& p : pairs) {
    out.push_back((uint8_t)p.first), out.push_back((uint8_t)(p.first >> 8));
    out.push_back((uint8_t)p.second), out.push_back((uint8_t)(p.second >> 8));
    Put32(out, (uint32_t)p.amount);
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace qmtext
