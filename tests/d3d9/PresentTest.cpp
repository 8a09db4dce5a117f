// What reaches the window: the back buffer flipped once, through the gamma ramp.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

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

}  // namespace
