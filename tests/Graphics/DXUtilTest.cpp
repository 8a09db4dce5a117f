/*
 * Checks the DXUtil helpers by effect: returned numbers, the device's gamma ramp, pixels read back
 * from the render target and states held by the shared CDeviceStateManager. Tests that need a
 * device build their own Harness and stop at once if it is not ok. Drawing tests clear, draw
 * between BeginScene and EndScene, then read pixels. The state manager and both buffer managers
 * are singletons, so a test that draws or swaps the device has to put them back before its locals
 * are destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CountingDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "GraphicsHarness.h"

using qmgfxtest::Harness;

TEST(DXUtil, TimerStopsAndContinues) {
  EXPECT_EQ(DXUtil::Timer(3), -1.0f);
  DXUtil::Timer(DXUtil::TIMER_START);
  DXUtil::Timer(DXUtil::TIMER_STOP);
  // Exact float comparison works below because a stopped timer keeps returning the same reading,
  // even after the 20 ms sleep.
  float stopped = DXUtil::Timer(DXUtil::TIMER_GETAPPTIME);
  Sleep(20);
  EXPECT_EQ(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME), stopped);
  DXUtil::Timer(DXUtil::TIMER_STOP);  // a second stop keeps the first stop time
  EXPECT_EQ(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME), stopped);
  DXUtil::Timer(DXUtil::TIMER_START);
  EXPECT_GE(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME), stopped);  // continues from the stop
}

TEST(DXUtil, GammaRampFromTheStoredRamp) {
  Harness h;
  ASSERT_TRUE(h.ok());
  DXUtil::SetGammaRamp(h.device, DXUtil::GammaScale, 0.5);
  D3DGAMMARAMP ramp;
  h.device->GetGammaRamp(0, &ramp);
  // Halving a linear ramp of i * 256 gives i * 128, so entry 255 is 32640. Entry 1 is checked
  // apart from the loop because it is expected at 256, not 128.
  EXPECT_EQ(ramp.red[0], 0);
  EXPECT_EQ(ramp.red[1], 256);
  for (int i = 2; i < 256; ++i) {
    EXPECT_EQ(ramp.red[i], i * 128) << i;
    EXPECT_EQ(ramp.blue[i], i * 128) << i;
  }
  EXPECT_EQ(DXUtil::GammaCurve(40000, 1.0), 40000);
  EXPECT_EQ(DXUtil::GammaScale(1000, 0.25), 250);
}

namespace {
// Returns a 4x4 managed texture filled with one colour. The caller owns the reference and has to
// release it.
IDirect3DTexture9* Solid(Harness& h, uint32_t argb) {
  IDirect3DTexture9* t = nullptr;
  h.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  // Rows are stepped by Pitch in bytes, since a locked row may be longer than its 16 bytes of
  // pixels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = argb;
  t->UnlockRect(0);
  return t;
}
}  // namespace

TEST(DXUtil, ScreenRectanglesCoverTheirPixels) {
  Harness h(128, 96);
  ASSERT_TRUE(h.ok());
  IDirect3DTexture9* white = Solid(h, 0xFFFFFFFF);
  IDirect3DTexture9* red = Solid(h, 0xFFFF0000);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();

  // Clearing to black makes a pixel the draw missed read as 0 once the alpha byte is masked off.
  h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  h.device->BeginScene();
  DXUtil::DrwaRect(h.device, 128, 96, red);
  h.device->EndScene();
  EXPECT_EQ(h.Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(h.Pixel(127, 95) & 0xFFFFFF, 0xFF0000u);

  h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  h.device->BeginScene();
  // The cull mode is read before the call, so the checks after it show that the state came back
  // and no saved level was left open.
  DWORD cull = sm.GetRenderState(D3DRS_CULLMODE);
  // Right and bottom are exclusive: the rectangle covers x 10 to 109 and y 20 to 69. The checks
  // take two opposite corners and a neighbour just outside each edge.
  DXUtil::DrawAlphaRect(h.device, RECT{10, 20, 110, 70}, white, 255, false, 0xFFFFFFFF);
  EXPECT_EQ(sm.GetRenderState(D3DRS_CULLMODE), cull);
  EXPECT_EQ(sm.GetStateLevel(), 0);
  h.device->EndScene();
  std::vector<uint32_t> px = h.Read();
  auto at = [&](int x, int y) { return px[(size_t)y * 128 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(10, 20), 0xFFFFFFu);
  EXPECT_EQ(at(109, 69), 0xFFFFFFu);
  EXPECT_EQ(at(9, 20), 0u);
  EXPECT_EQ(at(10, 19), 0u);
  EXPECT_EQ(at(110, 69), 0u);
  EXPECT_EQ(at(109, 70), 0u);
  white->Release();
  red->Release();
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
}

TEST(DXUtil, DrwaRectSkipsItsDrawWithoutBuffers) {
  Harness h;
  ASSERT_TRUE(h.ok());
  // Fails vertex buffer creation and leaves the other calls to CountingDevice.
  struct NoBuffers : qmgfxtest::CountingDevice {
    using CountingDevice::CountingDevice;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**,
                                                 HANDLE*) override {
      return D3DERR_OUTOFVIDEOMEMORY;
    }
  } device(h.device);
  // The state manager must also use the wrapper, or calls made through it would go uncounted and
  // the zeros below would prove nothing.
  CDeviceStateManager::GetInstance().SetDevice(&device);
  DXUtil::DrwaRect(&device, 64, 64, nullptr);
  EXPECT_EQ(device.Count("DrawIndexedPrimitive"), 0);
  EXPECT_EQ(device.Count("SetStreamSource"), 0);
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
  // The wrapper is a local, so the singleton must let go of it before the test returns.
  CDeviceStateManager::GetInstance().SetDevice(h.device);
}

TEST(DXUtil, ProjectionOfAPointOnTheViewAxisIsTheViewportCentre) {
  Harness h(80, 60);
  ASSERT_TRUE(h.ok());
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  D3DVIEWPORT9 vp = {16, 8, 40, 30, 0, 1};
  h.device->SetViewport(&vp);
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  sm.SetTransform(D3DTS_VIEW, &view);
  sm.SetTransform(D3DTS_PROJECTION, &projection);
  // The point lies straight ahead of the eye, so it projects to the middle of the 40x30 viewport:
  // 20, 15. The viewport's own offset of 16, 8 is not part of the result.
  D3DXVECTOR3 p = DXUtil::ProjectToScreen(D3DXVECTOR3(0, 0, 3));
  EXPECT_FLOAT_EQ(p.x, 20.0f);
  EXPECT_FLOAT_EQ(p.y, 15.0f);

  DXUtil::FogSettings fog;
  fog.mode = D3DFOG_LINEAR;
  fog.start = 2.0f;
  fog.end = 9.0f;
  fog.rangeFog = TRUE;
  DXUtil::ApplyVertexFog(fog);
  EXPECT_EQ(sm.GetRenderState(D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(sm.GetRenderState(D3DRS_FOGVERTEXMODE), (DWORD)D3DFOG_LINEAR);
  EXPECT_EQ(sm.GetRenderState(D3DRS_RANGEFOGENABLE), 1u);
  float end;
  // Direct3D keeps float render states as raw bits in a DWORD. Copying the bytes recovers 9.0,
  // where a cast would convert the integer.
  DWORD bits = sm.GetRenderState(D3DRS_FOGEND);
  std::memcpy(&end, &bits, 4);
  EXPECT_EQ(end, 9.0f);
}
