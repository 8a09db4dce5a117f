// A headless window and device for rendering tests, with pixel read-back.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace qmd3dtest {

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class Harness {
 public:
  explicit Harness(UINT width = 32, UINT height = 32, D3DFORMAT depth = D3DFMT_D24S8);
  ~Harness();
  // One device for the whole test program, Reset to its defaults for each
  // caller (Mesa leaks a little in every context it tears down).
  static Harness& Get();
  bool ok() const { return device != nullptr; }

  // Two triangles covering [x0, x1) x [y0, y1) in Direct3D pixel coordinates.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f);
  // Pixels of a render-target surface (default: the back buffer) as 0xAARRGGBB.
  std::vector<uint32_t> Read(IDirect3DSurface9* surface = nullptr);
  uint32_t Pixel(int x, int y) { return Read()[(size_t)y * width + x]; }

  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  UINT width, height;
};

// 0xAARRGGBB channel distance (max over channels).
int ColorDistance(uint32_t a, uint32_t b, bool ignoreAlpha = true);

}  // namespace qmd3dtest
