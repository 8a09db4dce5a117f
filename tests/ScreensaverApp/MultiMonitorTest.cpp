// Multi-monitor headless: two displays through the layer's test switch. The
// adapter group is reported but a group device is refused, so the player
// runs one windowed device on its monitor and an extra swap chain on the
// other, into which every frame is stretched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "SaverHarness.h"
#include "gpu/HeadlessDevice.h"

using namespace qmsaver;

namespace {

// Both displays are asked for before any device exists.
const bool kTwoDisplays = (setenv("QUELLMOOR_TEST_DISPLAYS", "2", 1), true);

TEST(AdapterGroup, AllDisplaysInAdapterZerosGroupAndGroupDevicesRefused) {
  ASSERT_TRUE(kTwoDisplays);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);
  D3DCAPS9 caps{};
  ASSERT_TRUE(SUCCEEDED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)));
  EXPECT_EQ(caps.NumberOfAdaptersInGroup, 2u);
  ASSERT_TRUE(SUCCEEDED(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps)));
  EXPECT_EQ(caps.NumberOfAdaptersInGroup, 0u);
  EXPECT_EQ(caps.MasterAdapterOrdinal, 0u);
  EXPECT_EQ(caps.AdapterOrdinalInGroup, 1u);
  D3DDISPLAYMODE first{}, second{};
  ASSERT_TRUE(SUCCEEDED(d3d->GetAdapterDisplayMode(0, &first)));
  ASSERT_TRUE(SUCCEEDED(d3d->GetAdapterDisplayMode(1, &second)));
  EXPECT_EQ(second.Width, first.Width);
  // The second monitor lies right of the first.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(d3d->GetAdapterMonitor(1), &info));
  EXPECT_EQ(info.rcMonitor.left, (LONG)first.Width);

  HWND window = CreateWindowExA(0, "STATIC", "group", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                              &pp, &device),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device, nullptr);
  DestroyWindow(window);
  d3d->Release();
}

// Reads the extra swap chain's image from inside the loop, on the main thread.
class CReadingSaver : public CTestSaverApp {
 public:
  CReadingSaver() : CTestSaverApp("") {}
  HRESULT RenderScene() override {
    HRESULT hr = CTestSaverApp::RenderScene();
    if (m_nScenesRendered == 4 && m_wSwapChainCount > 0) {
      IDirect3DSurface9* back = nullptr;
      if (SUCCEEDED(m_pSwapChains[0]->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&extraDesc);
        extra = qmgpu::ReadSurface(m_pd3dDevice, back);
        back->Release();
      }
      main = qmgpu::ReadSurface(m_pd3dDevice, nullptr);
    }
    return hr;
  }
  std::vector<uint32_t> extra, main;
  D3DSURFACE_DESC extraDesc{};
};

TEST(MultiMonitor, TheSecondDisplayShowsTheStretchedPicture) {
  ResetRegistry();
  ResetProcessState();
  CReadingSaver app;
  ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
  EXPECT_EQ(app.m_dwNumAdapters, 2u);
  EXPECT_TRUE(app.m_bMultiMonitor);
  EXPECT_EQ(app.m_wSwapChainCount, 1);
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (int i = 0; i < 6000 && app.m_nScenesRendered < 6 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Screensaver event")) {
      SetEvent(quit);
      CloseHandle(quit);
    }
  });
  app.Run();
  done = true;
  driver.join();
  // The framework leaves the other monitors' windows to the end of the process.
  for (DWORD i = 0; i < app.m_dwNumMonitors; ++i)
    if (app.m_Monitors[i].hWnd && IsWindow(app.m_Monitors[i].hWnd)) DestroyWindow(app.m_Monitors[i].hWnd);
  ASSERT_FALSE(app.extra.empty());
  ASSERT_FALSE(app.main.empty());
  const UINT w = app.extraDesc.Width, h = app.extraDesc.Height;
  auto at = [&](UINT x, UINT y) { return app.extra[(size_t)y * w + x] & 0xFFFFFF; };
  // The previous frame, stretched: top half blue, bottom half the grey of its time.
  EXPECT_LE(qmgpu::ColorDistance(at(w / 2, h / 4), CTestSaverApp::kTopColour), 2);
  EXPECT_LE(qmgpu::ColorDistance(at(w / 4, h / 4), CTestSaverApp::kTopColour), 2);
  const uint32_t bottom = at(w / 2, h * 3 / 4);
  EXPECT_EQ(bottom & 0xFF, (bottom >> 8) & 0xFF);
  EXPECT_EQ(bottom & 0xFF, (bottom >> 16) & 0xFF);
  EXPECT_EQ(app.main[(size_t)(h / 4) * w + w / 2] & 0xFFFFFF, CTestSaverApp::kTopColour & 0xFFFFFF);
}

TEST(MultiMonitor, WithoutMultiMonitorModeTheOtherDisplayGetsABlackWindow) {
  ResetRegistry();
  ResetProcessState();
  SetSetting("EnableMultiMonitorMode", "2: 0");
  CTestSaverApp app("");
  ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
  EXPECT_FALSE(app.m_bMultiMonitor);
  EXPECT_TRUE(app.m_bBlackScreens);
  EXPECT_EQ(app.m_wSwapChainCount, 0);
  HWND black = nullptr;
  for (DWORD i = 0; i < app.m_dwNumMonitors; ++i)
    if (app.m_Monitors[i].iAdapter == 1) black = app.m_Monitors[i].hWnd;
  ASSERT_NE(black, nullptr);
  EXPECT_TRUE(IsWindowVisible(black));
  EXPECT_TRUE(GetWindowLongA(black, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT r{};
  GetWindowRect(black, &r);
  EXPECT_EQ(r.left, app.m_Monitors[1].rcScreen.left);
  std::thread driver([&] {
    for (int i = 0; i < 6000 && app.m_nScenesRendered < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Screensaver event")) {
      SetEvent(quit);
      CloseHandle(quit);
    }
  });
  app.Run();
  driver.join();
  for (DWORD i = 0; i < app.m_dwNumMonitors; ++i)
    if (app.m_Monitors[i].hWnd && IsWindow(app.m_Monitors[i].hWnd)) DestroyWindow(app.m_Monitors[i].hWnd);
  ResetRegistry();
}

}  // namespace
