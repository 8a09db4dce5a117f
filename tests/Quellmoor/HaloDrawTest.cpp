// Halos on the headless device: a visible halo's quad covers its size, a
// halo behind an opaque quad is not seen by its occlusion query and fades,
// one in front stays; the world-space rhombus draws at the maximum alpha.
#include <gtest/gtest.h>

#include <algorithm>

#include "Graphics/DeviceStateManager.h"
#include "HaloManager.h"
#include "Scene/Object.h"
#include "Utils/Timer.h"
#include "gpu/HeadlessDevice.h"

namespace {

constexpr UINT kSize = 256;

qmgpu::HeadlessDevice& Device() {
  static auto* d = new qmgpu::HeadlessDevice({kSize, kSize});
  return *d;
}

// A white texture whose alpha is 255 everywhere.
IDirect3DTexture9* WhiteTexture(IDirect3DDevice9* device) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT r{};
  t->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < 16; ++y)
    std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch), 16, 0xFFFFFFFFu);
  t->UnlockRect(0);
  return t;
}

size_t Lit(const std::vector<uint32_t>& pixels, int threshold = 40) {
  return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [threshold](uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF) > threshold;
  }));
}

class HaloDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableDebugTime();
    GetGlobalTimer()->SetTime(0.0f);
    if (!Device().device) GTEST_SKIP() << "no headless device";
    Device().ResetToDefaults();
    dev = Device().device;
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    sm.SetDevice(dev);
    D3DXMATRIX view, proj;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 3, 1.0f, 1.0f, 100.0f);
    sm.SetTransform(D3DTS_VIEW, &view);
    sm.SetTransform(D3DTS_PROJECTION, &proj);
    texture = WhiteTexture(dev);
    ASSERT_NE(texture, nullptr);
  }
  void TearDown() override {
    if (texture) texture->Release();
  }
  // A halo of `size` pixels at the origin, in a manager of its own.
  Halo* Add(HaloManager& m, int size, int hide = 500, int show = 500) {
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    m.m_Halos.push_back(new Halo(texture, size, world, hide, show));
    Halo* h = m.m_Halos.back();
    h->m_Flicker = false;
    h->m_DistanceTest = false;
    return h;
  }
  // An opaque grey square over the middle at depth z (0 near, 1 far).
  void Occluder(float z) {
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    sm.PushStates();
    sm.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    sm.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTexture(0, nullptr);
    ScreenVertex v[4];
    const float lo = kSize * 0.25f, hi = kSize * 0.75f;
    const float xy[4][2] = {{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = z, v[i].rhw = 1;
      v[i].diffuse = 0xFF202020;
    }
    dev->SetFVF(ScreenVertex::FVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    sm.PopStates();
  }
  void Frame(HaloManager& m, bool occluderFirst, float z) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    if (occluderFirst) Occluder(z);
    m.Render(nullptr);
    dev->EndScene();
  }
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* texture = nullptr;
};

TEST_F(HaloDraw, VisibleHaloCoversItsSize) {
  HaloManager m(dev);
  Add(m, 64);
  Frame(m, false, 0);
  EXPECT_EQ(m.m_Halos[0]->m_Visible, 1);
  const size_t lit = Lit(Device().Read());
  EXPECT_GT(lit, 64u * 64u * 8 / 10);
  EXPECT_LT(lit, 64u * 64u * 12 / 10);
}

TEST_F(HaloDraw, HaloBehindAnOpaqueQuadFadesOut) {
  HaloManager m(dev);
  Halo* h = Add(m, 64, 500, 500);
  Frame(m, true, 0.01f);  // the grey square in front of the halo
  EXPECT_EQ(h->m_Visible, 0);
  GetGlobalTimer()->SetTime(0.1f);
  Frame(m, true, 0.01f);
  EXPECT_EQ(h->m_Alpha, 255 - 51 - 0);  // 100 ms of a 500 ms fade since the last draw
  GetGlobalTimer()->SetTime(1.0f);
  Frame(m, true, 0.01f);
  EXPECT_EQ(h->m_Alpha, 0);
  // The middle stays the grey of the square: nothing drawn over it.
  const std::vector<uint32_t> px = Device().Read();
  EXPECT_LE(qmgpu::ColorDistance(px[(kSize / 2) * kSize + kSize / 2], 0xFF202020), 2);
}

TEST_F(HaloDraw, HaloInFrontOfTheQuadStays) {
  HaloManager m(dev);
  Halo* h = Add(m, 64);
  Frame(m, true, 0.999f);  // the square far behind the halo
  EXPECT_EQ(h->m_Visible, 1);
  EXPECT_EQ(h->m_Alpha, 255);
  EXPECT_GT(Lit(Device().Read(), 100), 64u * 64u * 8 / 10);
}

TEST_F(HaloDraw, WorldSpaceRhombusAtMaximumAlpha) {
  HaloManager m(dev);
  m.m_bOcclusion = false;
  Halo* h = Add(m, 2);  // two world units: a rhombus with diagonals of 4 units
  h->m_MaxAlpha = 255;
  h->m_Alpha = 0;  // not used without occlusion
  // The rhombus is lit (white material); the scene's ambient light here.
  CDeviceStateManager::GetInstance().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  Frame(m, false, 0);
  // Diagonals of 4 units at 10 units' distance: about 2 x 51 x 51 pixels.
  const size_t full = Lit(Device().Read());
  EXPECT_GT(full, 2500u);
  EXPECT_LT(full, 8000u);
  h->m_MaxAlpha = 0;
  Frame(m, false, 0);
  EXPECT_EQ(Lit(Device().Read()), 0u);
}

// With the distance test the quad keeps its size up to half the show radius,
// shrinks linearly to nothing at the radius, and is not drawn beyond it. The
// view stays put; only the camera's position (what the test reads) moves.
TEST_F(HaloDraw, SizeFollowsTheDistanceWithinTheShowRadius) {
  constexpr float kRadius = 1000.0f;
  constexpr float kPixels = 64.0f;
  struct Case {
    float distance;  // in show radii
    float side;      // expected quad side in pixels
  };
  const Case cases[] = {{0.4f, kPixels}, {0.5f, kPixels}, {0.75f, kPixels * (2.0f - 0.75f / 0.5f)}, {1.0f, 0},
                        {1.2f, 0}};
  for (const Case& c : cases) {
    HaloManager m(dev);
    Halo* h = Add(m, static_cast<int>(kPixels));
    h->m_DistanceTest = true;
    h->SetRadius(kRadius);
    Object camera("Camera");
    D3DXMatrixTranslation(&camera.m_WorldMatrix, 0, 0, -c.distance * kRadius);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    m.Render(&camera);
    dev->EndScene();
    const size_t lit = Lit(Device().Read());
    const float area = c.side * c.side;
    SCOPED_TRACE(testing::Message() << "at " << c.distance << " of the radius");
    if (area == 0) {
      EXPECT_EQ(lit, 0u);
    } else {
      EXPECT_GT(static_cast<float>(lit), area * 0.8f);
      EXPECT_LT(static_cast<float>(lit), area * 1.2f);
    }
  }
}

}  // namespace
