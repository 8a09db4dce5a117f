#include "DeviceHarness.h"

#include <cstdlib>
#include <cstring>

namespace qmd3dtest {
namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  // Mesa's shader cache thread outlives the test and upsets the leak check.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "QmDeviceTest";
  RegisterClassA(&wc);
  done = true;
}

}  // namespace

Harness::Harness(UINT w, UINT h, D3DFORMAT depth) : width(w), height(h) {
  RegisterOnce();
  window = CreateWindowExA(0, "QmDeviceTest", "device test", WS_POPUP, 0, 0, (int)w, (int)h, nullptr, nullptr,
                           nullptr, nullptr);
  if (!window) return;
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return;
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  pp.AutoDepthStencilFormat = depth;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               &device)))
    device = nullptr;
}

Harness& Harness::Get() {
  static Harness* shared = new Harness;
  if (shared->device) {
    D3DPRESENT_PARAMETERS pp = shared->pp;
    shared->device->Reset(&pp);
    shared->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  }
  return *shared;
}

Harness::~Harness() {
  if (device) device->Release();
  if (d3d) d3d->Release();
  if (window) DestroyWindow(window);
}

void Harness::Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z) {
  ScreenVertex v[6] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x0, y1, z, 1, color},
                       {x1, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
  device->SetFVF(kScreenFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
}

std::vector<uint32_t> Harness::Read(IDirect3DSurface9* surface) {
  IDirect3DSurface9* rt = surface;
  if (!rt) device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &rt);
  D3DSURFACE_DESC d;
  rt->GetDesc(&d);
  IDirect3DSurface9* sys = nullptr;
  std::vector<uint32_t> out;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(rt, sys))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      out.resize((size_t)d.Width * d.Height);
      for (UINT y = 0; y < d.Height; ++y)
        std::memcpy(&out[(size_t)y * d.Width], static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch, d.Width * 4);
      sys->UnlockRect();
    }
  }
  if (sys) sys->Release();
  if (!surface) rt->Release();
  return out;
}

int ColorDistance(uint32_t a, uint32_t b, bool ignoreAlpha) {
  int d = 0;
  for (int s = 0; s < (ignoreAlpha ? 24 : 32); s += 8) {
    int x = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
    d = std::max(d, x < 0 ? -x : x);
  }
  return d;
}

}  // namespace qmd3dtest

