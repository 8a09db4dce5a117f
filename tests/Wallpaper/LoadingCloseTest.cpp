// A close while the scene loads ends the player at once with exit code 3; a
// wallpaper first gives the desktop back and takes its tray icon away, so no
// changed desktop and no ghost icon outlive it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "D3DApplication/WallpaperState.h"
#include "DesktopStyle.h"
#include "TestSaverApp.h"

namespace {

using wallpapertest::SetStyle;

const char kDesktop[] = "Control Panel\\Desktop";

std::string Style() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
  char data[64] = {};
  DWORD n = sizeof(data) - 1, type = 0;
  LSTATUS s = RegQueryValueExA(key, "WallpaperStyle", nullptr, &type, reinterpret_cast<BYTE*>(data), &n);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// A close arrives while the loading screen pumps the messages.
void CloseDuringLoading(CTestSaverApp& app) {
  HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  app.OnLoadingProgress(0, 0);
  std::exit(0);  // not reached when the close ends the process
}

TEST(LoadingCloseDeathTest, AWallpaperPutsTheDesktopBackAndRemovesItsIconFirst) {
  SetStyle("0");
  EXPECT_EXIT(
      {
        CTestSaverApp app("/w");
        app.m_bWallpaperReady = true;
        app.m_pDesktop = new WallpaperState();
        app.m_pDesktop->Save();
        app.m_pDesktop->Apply();
        app.m_pDesktop->m_bActive = true;
        app.AddTrayIcon();
        if (Style() != "2") std::exit(10);
        CloseDuringLoading(app);
      },
      ::testing::ExitedWithCode(3), "tray icon 15 added(.|\n)*tray icon 15 removed");
  EXPECT_EQ(Style(), "0");
}

TEST(LoadingCloseDeathTest, TheScreensaverEndsAtOnce) {
  EXPECT_EXIT(
      {
        CTestSaverApp app("/s");
        CloseDuringLoading(app);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
