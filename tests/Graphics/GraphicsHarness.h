// A headless window and device for the graphics tests; the device state
// manager is handed the device as the application would.
#pragma once

#include <d3d9.h>

#include "gpu/HeadlessDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qmgfxtest {

class Harness : public qmgpu::HeadlessDevice {
 public:
  Harness(UINT width = 64, UINT height = 64);
  ~Harness();

  uint32_t Pixel(int x, int y) { return Read()[(size_t)y * width + x]; }
};

// The log text written so far (for checking messages).
std::string LogText();
// A 24-bit BMP file of w x h pixels coloured by pixel(x, y) -> 0x00RRGGBB.
std::vector<uint8_t> MakeBmp(UINT w, UINT h, uint32_t (*pixel)(UINT x, UINT y));
// A DDS file with a DXT1 or DXT5 chain of `levels` levels, zero-filled blocks.
std::vector<uint8_t> MakeDxtDds(UINT w, UINT h, UINT levels, bool dxt5);

}  // namespace qmgfxtest
