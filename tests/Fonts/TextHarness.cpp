#include "TextHarness.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Graphics/DeviceStateManager.h"

namespace qmtext {
namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

Device::Device() {
  // Mesa's shader cache thread outlives the test and upsets the leak check.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "QmTextTest";
  RegisterClassA(&wc);
  window = CreateWindowExA(0, "QmTextTest", "text test", WS_POPUP, 0, 0, (int)width, (int)height, nullptr, nullptr,
                           nullptr, nullptr);
  if (!window) return;
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return;
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               &device)))
    device = nullptr;
  if (device) CDeviceStateManager::GetInstance().SetDevice(device);
}

Device& Device::Get() {
  static Device* shared = new Device;
  if (shared->device) shared->Clear();
  return *shared;
}

void Device::Clear(D3DCOLOR color) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
}

std::vector<uint32_t> Device::Read() {
  IDirect3DSurface9* rt = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &rt);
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
  rt->Release();
  for (uint32_t& p : out) p |= 0xFF000000;
  return out;
}

void Device::Screenshot(const std::string& path) {
  IDirect3DSurface9* rt = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &rt);
  D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, rt, nullptr, nullptr);
  rt->Release();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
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
  tga[2] = 2;
  tga[12] = (uint8_t)w, tga[13] = (uint8_t)(w >> 8), tga[14] = (uint8_t)h, tga[15] = (uint8_t)(h >> 8);
  tga[16] = 32;
  tga[17] = 0x28;
  for (int i = 0; i < w * h; ++i) tga.insert(tga.end(), {255, 255, 255, alpha});
  return tga;
}

std::vector<uint8_t> FontImage::Bytes() const {
  std::vector<uint8_t> image = MakeTga(textureWidth > 0 ? textureWidth : 1, textureHeight > 0 ? textureHeight : 1);
  std::vector<uint8_t> out = {'f', 'n', 't', '0', (uint8_t)version, 0xCC, 0xCC, 0xCC};
  Put32(out, lineHeight);
  Put32(out, (uint32_t)textureWidth);
  Put32(out, (uint32_t)textureHeight);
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

int ColorDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    int x = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
    d = std::max(d, x < 0 ? -x : x);
  }
  return d;
}

}  // namespace qmtext
