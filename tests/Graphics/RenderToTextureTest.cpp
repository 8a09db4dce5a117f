/*
 * Tests textures that are drawn into, above all what becomes of them when the device is lost. The
 * tests clear a render target to a known colour and read it back, then lose or invalidate the
 * device and expect the next use to build the texture again. Depth surfaces go through a global
 * cache shared by render targets, so its contents are checked as those targets come and go.
 */
#include <gtest/gtest.h>

#include "CountingDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/RenderToTexture.h"
#include "GraphicsHarness.h"
#include "d3d9/TestHooks.h"

using qmgfxtest::Harness;

TEST(RenderToTexture, PowerOfTwoHelpersAndFormatNames) {
  // 1536 is midway between 1024 and 2048 and goes up, while 1448 goes down. FloorPowerOfTwo never
  // goes up: 1000 gives 512.
  EXPECT_EQ(NearestPowerOfTwo(1536), 2048u);
  EXPECT_EQ(NearestPowerOfTwo(1448), 1024u);
  EXPECT_EQ(FloorPowerOfTwo(1000), 512u);
  EXPECT_TRUE(IsPowerOfTwo(1024));
  EXPECT_FALSE(IsPowerOfTwo(1000));
  EXPECT_EQ(GetFormatName(D3DFMT_A2R10G10B10), "UNKNOWN FORMAT");
  EXPECT_EQ(GetFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
  EXPECT_EQ(GetFormatName(D3DFMT_DXT5), "D3DFMT_DXT5");
}

TEST(RenderToTexture, DrawsIntoItsTextureAndSurvivesDeviceLoss) {
  Harness h(64, 48);
  ASSERT_TRUE(h.ok());
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The counter is global, so only its growth is checked: 64 * 48 pixels of 4 bytes.
  UINT createdBefore = sm.GetCreatedTextureMemory();
  CRenderToTexture rtt;
  EXPECT_EQ(rtt.BeginRender(), E_FAIL);  // not created yet
  // A size of 0 x 0 takes the size of the device's 64 x 48 back buffer.
  ASSERT_EQ(rtt.Create(h.device, 0, 0), S_OK);
  EXPECT_EQ(rtt.GetWidth(), 64u);
  EXPECT_EQ(rtt.GetHeight(), 48u);
  EXPECT_EQ(sm.GetCreatedTextureMemory() - createdBefore, 64u * 48 * 4);

  rtt.m_ClearColor[0] = 1.0f;  // the clear of BeginRender is what we draw
  ASSERT_EQ(rtt.BeginRender(), S_OK);
  ASSERT_EQ(rtt.EndRender(), S_OK);
  IDirect3DSurface9* level = nullptr;
  rtt.GetTexture()->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> pixels = h.Read(level);
  // GetSurfaceLevel adds a reference. Direct3D 9 refuses a reset while default-pool surfaces are
  // held, so it must go before ResetDevice, as must target and back below.
  level->Release();
  ASSERT_EQ(pixels.size(), 64u * 48);
  EXPECT_EQ(pixels[10 * 64 + 10] & 0xFFFFFF, 0xFF0000u);
  IDirect3DSurface9* target = nullptr;
  h.device->GetRenderTarget(0, &target);
  IDirect3DSurface9* back = nullptr;
  h.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(target, back);  // the device's target is back
  target->Release();
  back->Release();

  qmd3d::ForceDeviceLoss(h.device);
  // A copy is passed because a reset may write to the parameters.
  D3DPRESENT_PARAMETERS pp = h.pp;
  ASSERT_TRUE(sm.ResetDevice(&pp));
  rtt.m_ClearColor[0] = 0.0f;
  rtt.m_ClearColor[2] = 1.0f;
  ASSERT_EQ(rtt.BeginRender(), S_OK);  // creates its texture again
  ASSERT_EQ(rtt.EndRender(), S_OK);
  rtt.GetTexture()->GetSurfaceLevel(0, &level);
  pixels = h.Read(level);
  level->Release();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[5 * 64 + 40] & 0xFFFFFF, 0x0000FFu);
}

TEST(RenderToTexture, PowerOfTwoDeviceRoundsTheSize) {
  Harness h;
  ASSERT_TRUE(h.ok());
  // Forwards to the real device but reports that textures must have power-of-two sizes, which
  // sends Create down its rounding path: 1000 goes up to 1024, 600 down to 512.
  struct Pow2 : qmgfxtest::CountingDevice {
    using CountingDevice::CountingDevice;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override {
      HRESULT hr = m_p->GetDeviceCaps(caps);
      caps->TextureCaps |= D3DPTEXTURECAPS_POW2;
      return hr;
    }
  } device(h.device);
  CRenderToTexture rtt;
  ASSERT_EQ(rtt.Create(&device, 1000, 600), S_OK);
  EXPECT_EQ(rtt.GetWidth(), 1024u);
  EXPECT_EQ(rtt.GetHeight(), 512u);
}

TEST(RenderToTexture, DepthSurfacesAreSharedAndStayAlive) {
  Harness h;
  ASSERT_TRUE(h.ok());
  IDirect3DSurface9* first = nullptr;
  IDirect3DSurface9* second = nullptr;
  {
    // The inner scope ends both render targets before the last check on the cache.
    CRenderToTexture a, b;
    ASSERT_EQ(a.Create(h.device, 32, 32), S_OK);
    ASSERT_EQ(b.Create(h.device, 32, 32), S_OK);
    ASSERT_EQ(a.CreateDepthSurface(32, 32, D3DFMT_D24S8, &first), S_OK);
    first->Release();  // its holder lets go; the cache keeps it alive
    ASSERT_EQ(b.CreateDepthSurface(32, 32, D3DFMT_D24S8, &second), S_OK);
    // Same size and format, so b gets the very surface that a made.
    EXPECT_EQ(second, first);
    D3DSURFACE_DESC d;
    // The call works only if the cache kept its own reference after first was released.
    EXPECT_EQ(second->GetDesc(&d), S_OK);
    EXPECT_EQ(d.Width, 32u);
    second->Release();
    EXPECT_NE(qmgfxtest::LogText().find("found in cache\n"), std::string::npos);
    CDeviceStateManager::GetInstance().InvalidateDeviceObjects();  // a lost device empties the cache
    EXPECT_TRUE(g_DepthSurfaceCache.empty());
    ASSERT_EQ(a.CreateDepthSurface(32, 32, D3DFMT_D24S8, &first), S_OK);
    first->Release();
    EXPECT_EQ(g_DepthSurfaceCache.size(), 1u);
  }
  EXPECT_TRUE(g_DepthSurfaceCache.empty());  // the last render target took the cache with it
}

TEST(ManagedTexture, NewTextureAfterDeviceLoss) {
  Harness h;
  ASSERT_TRUE(h.ok());
  // The pointers from GetTexture are borrowed: the test releases none of them.
  RefPtr<CManagedTexture> texture(new CManagedTexture(32, 16));
  IDirect3DTexture9* t = texture->GetTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(texture->GetTexture(), t);
  EXPECT_EQ(texture->GetLastResult(), S_OK);
  // From here t must not be used. A new texture could get the same address, so the checks look at
  // its description rather than compare pointers.
  CDeviceStateManager::GetInstance().InvalidateDeviceObjects();
  IDirect3DTexture9* again = texture->GetTexture();
  ASSERT_NE(again, nullptr);
  D3DSURFACE_DESC d;
  again->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, (DWORD)D3DUSAGE_RENDERTARGET);
}
