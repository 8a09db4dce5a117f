// A headless device bound to the state manager, for text and overlay tests,
// with pixel read-back and PNG screenshots.
#pragma once

#include <d3d9.h>

#include "gpu/HeadlessDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qmtext {

class Device : public qmgpu::HeadlessDevice {
 public:
  // One device for the whole test program; each Get clears it to black and
  // resets the state manager's cache to the device's defaults.
  static Device& Get();

  void Clear(D3DCOLOR color = 0xFF000000);
  bool BeginScene() { return SUCCEEDED(device->BeginScene()); }
  void EndScene() { device->EndScene(); }
  // The back buffer, alpha forced opaque.
  std::vector<uint32_t> Read();
  uint32_t Pixel(int x, int y) { return Read()[(size_t)y * width + x]; }

 private:
  Device();
};

// Whole-file read.
std::vector<uint8_t> ReadFile(const std::string& path);
std::string FontPath(const char* name);  // the generated fonts of the build

// A small ".fnt" image built field by field, for hostile and edge cases.
struct FontImage {
  char version = '0';
  uint32_t lineHeight = 10;
  int32_t textureWidth = 4, textureHeight = 4;
  struct Glyph {
    uint32_t character;
    int32_t xOffset, yOffset, x, y, width, height, advance;
  };
  std::vector<Glyph> glyphs;
  struct Pair {
    uint16_t first, second;
    int32_t amount;
  };
  std::vector<Pair> pairs;
  // Overrides of the header counts (-1: the real ones).
  int64_t glyphCount = -1, pairCount = -1, imageSize = -1;

  std::vector<uint8_t> Bytes() const;
};

// An uncompressed 32-bit TGA of w x h white pixels, alpha from the function.
std::vector<uint8_t> MakeTga(int w, int h, uint8_t alpha = 255);

inline int ColorDistance(uint32_t a, uint32_t b) { return qmgpu::ColorDistance(a, b); }

}  // namespace qmtext
