/*
 * Creates a window, the Direct3D object and the device, in that order, and copies rendered pixels
 * back for tests to compare. A failing step ends the constructor and leaves the device null, so
 * ok() has to be checked before reading pixels or taking a screenshot.
 */
#include "HeadlessDevice.h"

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace qmgpu {
namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void RegisterOnce(const char* name) {
  static std::set<std::string>* done = new std::set<std::string>;
  // insert reports false for a name already in the set; registering the same class twice in a
  // process would fail.
  if (!done->insert(name).second) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

HeadlessDevice::HeadlessDevice(const DeviceOptions& o) : width(o.width), height(o.height) {
  RegisterOnce(o.windowClass);
  window = CreateWindowExA(0, o.windowClass, "headless test", WS_POPUP, 0, 0, (int)width, (int)height, nullptr, nullptr,
                           nullptr, nullptr);
  if (!window) return;
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return;
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = o.backBufferFormat;
  pp.BackBufferCount = o.backBufferCount;
  pp.EnableAutoDepthStencil = o.depthFormat != D3DFMT_UNKNOWN;
  pp.AutoDepthStencilFormat = o.depthFormat;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = o.presentationInterval;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               &device)))
    device = nullptr;
}

HeadlessDevice::~HeadlessDevice() {
  // Released in reverse order of creation, with the window last because the device presents to it.
  // Null members from an early return are skipped.
  if (device) device->Release();
  if (d3d) d3d->Release();
  if (window) DestroyWindow(window);
}

void HeadlessDevice::ResetToDefaults() {
  if (!device) return;
  D3DPRESENT_PARAMETERS params = pp;  // Reset may write back into it
  device->Reset(&params);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
}

std::vector<uint32_t> HeadlessDevice::Read(IDirect3DSurface9* surface) const { return ReadSurface(device, surface); }

bool HeadlessDevice::Screenshot(const std::string& path) const {
  IDirect3DSurface9* rt = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &rt))) return false;
  bool saved = SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, rt, nullptr, nullptr));
  rt->Release();
  return saved;
}

std::vector<uint32_t> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
  std::vector<uint32_t> out;
  IDirect3DSurface9* rt = surface;
  if (!rt && FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &rt))) return out;
  D3DSURFACE_DESC d;
  rt->GetDesc(&d);
  // GetRenderTargetData needs a system memory surface of the same size and format, hence the
  // values from the description.
  IDirect3DSurface9* sys = nullptr;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(rt, sys))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      out.resize((size_t)d.Width * d.Height);
      // Copied row by row because Pitch may exceed the pixel bytes: a width of 30 needs 120 bytes,
      // while rows may lie 128 apart. Four bytes per pixel are assumed, so the surface must have a
      // 32-bit format.
      for (UINT y = 0; y < d.Height; ++y)
        std::memcpy(&out[(size_t)y * d.Width], static_cast<const uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch,
                    d.Width * 4);
      sys->UnlockRect();
    }
  }
  if (sys) sys->Release();
  // GetBackBuffer added a reference that must be given back; a surface passed in stays the
  // caller's.
  if (!surface) rt->Release();
  return out;
}

// For 0xFF102030 and 0xFF152010 the channels differ by 5, 0 and 32, so the result is 32. Stopping
// at bit 24 leaves alpha out.
int ColorDistance(uint32_t a, uint32_t b, bool ignoreAlpha) {
  int d = 0;
  for (int s = 0; s < (ignoreAlpha ? 24 : 32); s += 8) {
    int x = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
    d = std::max(d, x < 0 ? -x : x);
  }
  return d;
}

}  // namespace qmgpu
