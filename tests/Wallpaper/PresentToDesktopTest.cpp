// The render-to-desktop path on the headless device: the frame read back and
// handed to the desktop renderer, the overlay shown from the second frame,
// and only the first presentation error logged.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "D3DApplication/WallpaperState.h"
#include "D3DApplication/d3dapp.h"
#include "gpu/HeadlessDevice.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

// Device, texture and recorded frame share this size, so a frame is 128 pixels.
constexpr UINT kWidth = 16, kHeight = 8;

// Stands in for the overlay renderer and keeps the last frame and key, so the tests need no
// DirectDraw.
struct RecordingRenderer : DesktopRenderer {
  std::vector<uint32_t> frame;
  int presents = 0, shows = 0;
  DWORD key = 0;
  HRESULT Present(const void* pixels) override {
    ++presents;
    const uint32_t* p = static_cast<const uint32_t*>(pixels);
    // Copies the pixels, so later checks do not depend on the pointer after the call. The source
    // must hold a full frame with no gaps between rows.
    frame.assign(p, p + kWidth * kHeight);
    return 0;
  }
  HRESULT Show(DWORD colourKey) override {
    ++shows;
    key = colourKey;
    return 0;
  }
};

struct DesktopApp : ::testing::Test {
  qmgpu::HeadlessDevice gpu{[] {
    qmgpu::DeviceOptions o;
    o.width = kWidth;
    o.height = kHeight;
    return o;
  }()};
  CD3DApplication app{""};
  RecordingRenderer renderer;

  void SetUp() override {
    ASSERT_TRUE(gpu.ok());
    // The device stays with gpu; TearDown takes the pointer out of the app again before the app is
    // destroyed.
    app.m_pd3dDevice = gpu.device;
    app.m_d3dsdBackBuffer.Width = kWidth;
    app.m_d3dsdBackBuffer.Height = kHeight;
    ASSERT_EQ(gpu.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        &app.m_pWallpaperLockableTexture, nullptr),
              D3D_OK);
    app.m_pDesktop = new WallpaperState();
    // Set directly, because creating the real renderer needs an overlay surface.
    app.m_pDesktop->m_pCurrentRenderer = &renderer;
    app.m_pDesktop->m_bActive = true;
  }
  void TearDown() override {
    // The renderer is a fixture member and not heap memory, so it is detached before the state is
    // deleted. The null check covers a SetUp that stopped early, since TearDown runs then too.
    if (app.m_pDesktop) app.m_pDesktop->m_pCurrentRenderer = nullptr;
    delete app.m_pDesktop;
    app.m_pDesktop = nullptr;
    app.ReleaseWallpaperObjects();
    app.m_pd3dDevice = nullptr;
  }
};

TEST_F(DesktopApp, FramesReachTheRendererAndTheOverlayShowsFromTheSecond) {
  gpu.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(40, 90, 200), 1.0f, 0);
  ASSERT_EQ(app.PresentToDesktop(), 0);
  EXPECT_EQ(renderer.presents, 1);
  EXPECT_EQ(renderer.shows, 0) << "the first frame only fills the overlay";
  ASSERT_EQ(renderer.frame.size(), kWidth * kHeight);
  // The mask drops the unused top byte; 40, 90, 200 is 28, 5A, C8 in hex.
  EXPECT_EQ(renderer.frame[0] & 0xFFFFFF, 0x285AC8u);
  EXPECT_EQ(renderer.frame.back() & 0xFFFFFF, 0x285AC8u);
  ASSERT_EQ(app.PresentToDesktop(), 0);
  EXPECT_EQ(renderer.shows, 1);
  EXPECT_EQ(renderer.key, WallpaperState::kKeyColour);
  ASSERT_EQ(app.PresentToDesktop(), 0);
  // The third frame is presented without another Show, so showing happens once and not per frame.
  EXPECT_EQ(renderer.shows, 1);
  EXPECT_EQ(renderer.presents, 3);
}

TEST_F(DesktopApp, OnlyTheFirstPresentationErrorIsLogged) {
  const std::string log = qmtest::MakeTempDir("present") + "/present.log";
  ASSERT_TRUE(OpenLogFile(log.c_str()));
  app.m_pDesktop->m_bActive = false;
  EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
  EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
  app.m_pDesktop->m_bActive = true;
  // Without the texture the third call fails for a different reason than the first two.
  app.m_pWallpaperLockableTexture->Release();
  app.m_pWallpaperLockableTexture = nullptr;
  EXPECT_TRUE(FAILED(app.PresentToDesktop()));
  EXPECT_EQ(renderer.presents, 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  size_t count = 0;
  for (size_t at = all.find("Wallpaper render error"); at != std::string::npos;
       at = all.find("Wallpaper render error", at + 1))
    ++count;
  // Three failed calls leave one line, and the check below shows that it belongs to the first.
  EXPECT_EQ(count, 1u) << all;
  EXPECT_NE(all.find("Wallpaper render error: render to desktop is not initialized."), std::string::npos) << all;
}

}  // namespace
