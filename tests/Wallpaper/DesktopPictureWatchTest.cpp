// A desktop picture chosen while the wallpaper runs stops it; other setting
// notices only re-check.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "TestSaverApp.h"

namespace {

void SetWallpaper(const char* path) {
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path), SPIF_SENDCHANGE));
}

// Hands the notice to the app until it stops or the bound passes (the
// registry watch signals from its own thread; the bound only ends a broken run).
bool StopsWithin(CTestSaverApp& app, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(app.OnWallpaperMessage(nullptr, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    if (app.IsStopped()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DesktopPictureWatch, ANewPictureStopsTheWallpaper) {
  SetWallpaper("C:\\pictures\\before.jpg");
  CTestSaverApp app("/w");
  app.InitWallpaperObjects();
  app.m_bActive = 1;
  // A notice without a change of picture leaves it running.
  EXPECT_EQ(app.OnWallpaperMessage(nullptr, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
  EXPECT_FALSE(app.IsStopped());
  EXPECT_EQ(app.OnWallpaperMessage(nullptr, WM_SETTINGCHANGE, 0, 0), -1);
  SetWallpaper("C:\\pictures\\after.jpg");
  EXPECT_TRUE(StopsWithin(app, 20));
  EXPECT_EQ(app.m_strDesktopWallpaper, "C:\\pictures\\after.jpg");
}

TEST(DesktopPictureWatch, TheSamePictureSetAgainKeepsItRunning) {
  SetWallpaper("C:\\pictures\\same.jpg");
  CTestSaverApp app("/w");
  app.InitWallpaperObjects();
  app.m_bActive = 1;
  SetWallpaper("C:\\pictures\\same.jpg");
  // The same picture written again is no new choice.
  HANDLE e = app.m_hWallpaperChangeEvent;
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 50 && !app.IsStopped(); ++i) {
    app.OnWallpaperMessage(nullptr, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(app.IsStopped());
}

}  // namespace
