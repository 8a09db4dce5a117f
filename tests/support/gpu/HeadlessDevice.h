// A hidden window and a Direct3D 9 device for rendering tests, with
// read-back of render-target surfaces, PNG screenshots and colour distance.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmgpu {

struct DeviceOptions {
  UINT width = 32, height = 32;
  D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
  D3DFORMAT depthFormat = D3DFMT_D24S8;  // D3DFMT_UNKNOWN: no depth buffer
  UINT backBufferCount = 0;
  UINT presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const char* windowClass = "QmHeadlessTest";  // registered on first use; tests may open more windows of it
};

// Suites keep one of these alive for the whole process where they can:
// Mesa leaks a little in every context it tears down, and unloading the
// driver leaves allocations LeakSanitizer cannot attribute.
class HeadlessDevice {
 public:
  explicit HeadlessDevice(const DeviceOptions& options);
  ~HeadlessDevice();
  HeadlessDevice(const HeadlessDevice&) = delete;
  HeadlessDevice& operator=(const HeadlessDevice&) = delete;
  bool ok() const { return device != nullptr; }

  // Back to the creation defaults: Reset with the creation parameters, then
  // target, depth and stencil cleared to opaque black.
  void ResetToDefaults();
  // Pixels of a render-target surface (default: the back buffer) as 0xAARRGGBB.
  std::vector<uint32_t> Read(IDirect3DSurface9* surface = nullptr) const;
  // Writes the back buffer as PNG (for looking at, not for comparing).
  bool Screenshot(const std::string& path) const;

  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  UINT width, height;
};

// Pixels of `surface` (null: the back buffer) as 0xAARRGGBB, row by row;
// empty when it cannot be read.
std::vector<uint32_t> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface = nullptr);

// 0xAARRGGBB channel distance (max over channels).
int ColorDistance(uint32_t a, uint32_t b, bool ignoreAlpha = true);

}  // namespace qmgpu
