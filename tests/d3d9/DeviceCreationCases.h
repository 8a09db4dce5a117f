// The cases of device creation, run by DeviceCreationTest (SDL's offscreen
// driver, EGL) and DeviceCreationGlxTest (X11 on a private Xvfb, GLX): devices
// made, released and made again in one process on windows made before the
// first of them (as the player's fallback CreateDevice calls do), two at
// once, and one on a hidden "Static" window SDL does not show.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "DeviceHarness.h"

namespace qmd3dtest::creation {

inline LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

inline HWND MakeWindow(const char* cls = "QmCreationTest", DWORD style = WS_POPUP) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "QmCreationTest";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, cls, "creation test", style, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
}

inline IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, HWND window, HRESULT* hr = nullptr) {
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* d = nullptr;
  HRESULT r = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
  if (hr) *hr = r;
  return SUCCEEDED(r) ? d : nullptr;
}

// Clears, draws a quad over the left half and reads the back buffer back:
// the left and right pixels of the middle row.
inline std::pair<uint32_t, uint32_t> DrawAndRead(IDirect3DDevice9* d, D3DCOLOR clear, D3DCOLOR quad) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
  qmd3dtest::ScreenVertex v[4] = {{0, 0, 0.5f, 1, quad}, {8, 0, 0.5f, 1, quad}, {0, 16, 0.5f, 1, quad},
                                   {8, 16, 0.5f, 1, quad}};
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  d->EndScene();
  std::vector<uint32_t> px = qmgpu::ReadSurface(d);
  if (px.size() != 256) return {0, 0};
  return {px[8 * 16 + 2] & 0xFFFFFF, px[8 * 16 + 13] & 0xFFFFFF};
}

inline void RemakeDevicesOnWindowsMadeBeforeThem() {
  // Both windows exist before the first device, and each gets its device
  // several times over, as fallback retries do.
  HWND first = MakeWindow(), second = MakeWindow();
  ASSERT_TRUE(first && second);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (HWND w : {first, second}) {
      HRESULT hr = E_FAIL;
      IDirect3DDevice9* d = MakeDevice(d3d, w, &hr);
      ASSERT_EQ(hr, D3D_OK) << "round " << round;
      auto [left, right] = DrawAndRead(d, 0xFF0000FF, 0xFF00FF00);
      EXPECT_EQ(left, 0x00FF00u) << "round " << round;
      EXPECT_EQ(right, 0x0000FFu) << "round " << round;
      EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      EXPECT_EQ(d->Release(), 0u);
    }
  }
  d3d->Release();
  DestroyWindow(first);
  DestroyWindow(second);
}

inline void TwoDevicesAtOnce() {
  HWND a = MakeWindow(), b = MakeWindow();
  ASSERT_TRUE(a && b);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* da = MakeDevice(d3d, a);
  IDirect3DDevice9* db = MakeDevice(d3d, b);
  ASSERT_TRUE(da && db);
  // Interleaved: each call must reach its own device's context.
  IDirect3DTexture9* ta = nullptr;
  ASSERT_EQ(da->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ta, nullptr), D3D_OK);
  db->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (int i = 0; i < 2; ++i) {
    auto [al, ar] = DrawAndRead(da, 0xFF000000, 0xFFFF0000);
    auto [bl, br] = DrawAndRead(db, 0xFFFFFFFF, 0xFF0000FF);
    EXPECT_EQ(al, 0xFF0000u);
    EXPECT_EQ(ar, 0x000000u);
    EXPECT_EQ(bl, 0x0000FFu);
    EXPECT_EQ(br, 0xFFFFFFu);
  }
  DWORD cull = 0;
  da->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, (DWORD)D3DCULL_CCW);
  ta->Release();
  // One goes, the other carries on.
  EXPECT_EQ(da->Release(), 0u);
  auto [bl, br] = DrawAndRead(db, 0xFF00FF00, 0xFFFFFF00);
  EXPECT_EQ(bl, 0xFFFF00u);
  EXPECT_EQ(br, 0x00FF00u);
  EXPECT_EQ(db->Release(), 0u);
  d3d->Release();
  DestroyWindow(a);
  DestroyWindow(b);
}

inline void DeviceOnAHiddenStaticWindow() {
  HWND w = MakeWindow("Static", WS_POPUP);
  ASSERT_NE(w, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  HRESULT hr = E_FAIL;
  IDirect3DDevice9* d = MakeDevice(d3d, w, &hr);
  ASSERT_EQ(hr, D3D_OK);
  auto [left, right] = DrawAndRead(d, 0xFF202020, 0xFFFFFFFF);
  EXPECT_EQ(left, 0xFFFFFFu);
  EXPECT_EQ(right, 0x202020u);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(d->Present(nullptr, nullptr, w, nullptr), D3D_OK);
  EXPECT_EQ(d->Release(), 0u);
  d3d->Release();
  DestroyWindow(w);
}

}  // namespace qmd3dtest::creation
