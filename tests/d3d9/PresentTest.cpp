// What reaches the window: the back buffer flipped once, through the gamma ramp.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// The window's pixel at (x, y) counted from its top, as 0xRRGGBB. The
// headless surface keeps what the last Present drew.
uint32_t WindowPixel(int x, int y, int height) {
  uint8_t p[4] = {};
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

TEST(Present, ImageIsUprightAndGammaApplied) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  h.Quad(0, 0, 32, 2, 0xFFFF0000);  // the top two rows red
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(WindowPixel(3, 0, 32), 0xFF0000u);
  EXPECT_EQ(WindowPixel(3, 20, 32), 0x204060u);

  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(WindowPixel(3, 0, 32), 0x00FFFFu);
  EXPECT_EQ(WindowPixel(3, 20, 32), 0xDFBF9Fu);
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

TEST(Present, SourceAndDestinationRectangles) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  h.Quad(16, 16, 32, 32, 0xFF00FF00);  // bottom-right quarter green
  RECT src{16, 16, 32, 32}, dst{0, 0, 8, 8};
  ASSERT_EQ(d->Present(&src, &dst, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(WindowPixel(1, 1, 32), 0x00FF00u);
  EXPECT_EQ(WindowPixel(7, 7, 32), 0x00FF00u);
}

// Present parameters Direct3D refuses are refused by CreateDevice, Reset
// and CreateAdditionalSwapChain alike.
TEST(Present, InvalidSwapEffectsCountsAndIntervalsAreRefused) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  struct Case { D3DSWAPEFFECT effect; UINT count; UINT interval; } cases[] = {
      {(D3DSWAPEFFECT)0, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {(D3DSWAPEFFECT)4, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {(D3DSWAPEFFECT)0x40, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {D3DSWAPEFFECT_DISCARD, D3DPRESENT_BACK_BUFFERS_MAX + 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {D3DSWAPEFFECT_DISCARD, 1, D3DPRESENT_INTERVAL_TWO},
      {D3DSWAPEFFECT_DISCARD, 1, D3DPRESENT_INTERVAL_FOUR},
      {D3DSWAPEFFECT_DISCARD, 1, 0x12345},
  };
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS pp = h.pp;
    pp.SwapEffect = c.effect;
    pp.BackBufferCount = c.count;
    pp.PresentationInterval = c.interval;
    const std::string what = "effect " + std::to_string(c.effect) + " count " + std::to_string(c.count) +
                             " interval " + std::to_string(c.interval);
    D3DPRESENT_PARAMETERS copy = pp;
    IDirect3DSwapChain9* chain = nullptr;
    EXPECT_EQ(d->CreateAdditionalSwapChain(&copy, &chain), D3DERR_INVALIDCALL) << what;
    copy = pp;
    EXPECT_EQ(d->Reset(&copy), D3DERR_INVALIDCALL) << what;
    copy = pp;
    IDirect3DDevice9* other = nullptr;
    EXPECT_EQ(h.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, h.window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &copy, &other),
              D3DERR_INVALIDCALL)
        << what;
    if (other) other->Release();
  }
  // The device still works after the refused Reset.
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  h.ResetToDefaults();
}

// A chain without a window of its own presents to the focus window and says
// so; no back-buffer count reads back as one.
TEST(Present, ChainWithoutAWindowUsesTheFocusWindow) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = pp.BackBufferHeight = 8;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(d->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  D3DPRESENT_PARAMETERS got{};
  ASSERT_EQ(chain->GetPresentParameters(&got), D3D_OK);
  EXPECT_EQ(got.hDeviceWindow, h.window);
  EXPECT_EQ(got.BackBufferCount, 1u);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  chain->Release();
  // The device's own chain as well.
  ASSERT_EQ(d->GetSwapChain(0, &chain), D3D_OK);
  ASSERT_EQ(chain->GetPresentParameters(&got), D3D_OK);
  EXPECT_EQ(got.hDeviceWindow, h.window);
  EXPECT_EQ(got.BackBufferCount, 1u);
  chain->Release();
}

}  // namespace
