// A headless window and device for rendering tests, with pixel read-back.
#pragma once

#include <d3d9.h>

#include "gpu/HeadlessDevice.h"

#include <cstdint>
#include <vector>

namespace qmd3dtest {

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class Harness : public qmgpu::HeadlessDevice {
 public:
  explicit Harness(UINT width = 32, UINT height = 32, D3DFORMAT depth = D3DFMT_D24S8)
      : HeadlessDevice({width, height, D3DFMT_X8R8G8B8, depth, 0, D3DPRESENT_INTERVAL_IMMEDIATE, "QmDeviceTest"}) {}
  // One device for the whole test program, Reset to its defaults for each
  // caller (Mesa leaks a little in every context it tears down).
  static Harness& Get();

  // Two triangles covering [x0, x1) x [y0, y1) in Direct3D pixel coordinates.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f);
  uint32_t Pixel(int x, int y) { return Read()[(size_t)y * width + x]; }
};

using qmgpu::ColorDistance;

}  // namespace qmd3dtest
