// qmsaver's OK reaches a running player in another process: this test is the
// player (a "Direct3D Window" window) and runs qmsaver /c as a child.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "PlayerNotify.h"
#include "SaverNames.h"
#include "SettingsFixtures.h"
#include "Utils/Registry.h"

namespace {
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeWindow(const char* cls) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls;
  RegisterClassA(&wc);
  return CreateWindowExA(0, cls, "player", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
}

HWND MakeChild(const char* cls, HWND parent) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls;
  RegisterClassA(&wc);
  return CreateWindowExA(0, cls, "", WS_CHILD, 0, 0, 16, 16, parent, nullptr, nullptr, nullptr);
}

// Runs the settings program headless, answered with `button`.
int RunSettings(int button) {
  qmsettings::DisableStatistics();
  std::string cmd = "QUELLMOOR_HEADLESS=1 QUELLMOOR_DIALOG_ANSWER=" + std::to_string(button) + " '" QM_QMSAVER
                    "' /c 2>/dev/null";
  return std::system(cmd.c_str());
}

// The posts a finished child made are already queued: take what is there.
int CountReloads(HWND window) {
  UINT reload = RegisterWindowMessageA(kReloadMessageName);
  int n = 0;
  MSG m;
  // The datagrams are read on the first peeks; a short bounded pump collects them.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == reload && m.hwnd == window) ++n;
    if (n) break;
    Sleep(5);
  }
  return n;
}
}  // namespace

TEST(ReloadMessage, OkPostsToThePlayerWindow) {
  HWND player = MakeWindow(kPlayerWindowClass);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(RunSettings(IDOK), 0);
  EXPECT_EQ(CountReloads(player), 1);
  DestroyWindow(player);
}

TEST(ReloadMessage, WithoutAPlayerTheMessageIsBroadcast) {
  HWND other = MakeWindow("QmSomeOtherProgram");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(RunSettings(IDOK), 0);
  EXPECT_EQ(CountReloads(other), 1);
  DestroyWindow(other);
}

TEST(ReloadMessage, CancelPostsNothing) {
  HWND player = MakeWindow(kPlayerWindowClass);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(RunSettings(IDCANCEL), 0);
  EXPECT_EQ(CountReloads(player), 0);
  DestroyWindow(player);
}

// The search walks every top-level window and the descendants of the others:
// a player living as a child (the wallpaper's) and the desktop's shell view
// with its icon list are found wherever they hang.
TEST(ReloadMessage, TheSearchFindsAChildPlayerAndTheDesktopIconList) {
  HWND desktop = MakeWindow("QmTestDesktop");
  HWND shellView = MakeChild("SHELLDLL_DefView", desktop);
  HWND iconList = MakeChild("SysListView32", shellView);
  HWND looseList = MakeChild("SysListView32", desktop);  // not under a shell view: no match
  HWND wallpaper = MakeWindow("QmTestWallpaperHost");
  HWND player = MakeChild(kPlayerWindowClass, MakeChild("QmTestFrame", wallpaper));
  for (HWND h : {desktop, shellView, iconList, looseList, wallpaper, player}) ASSERT_NE(h, nullptr);
  HWND progman = nullptr, foundView = nullptr, foundList = nullptr, foundPlayer = nullptr;
  FindPlayerWindow(&progman, &foundView, &foundList, &foundPlayer);
  EXPECT_EQ(foundView, shellView);
  EXPECT_EQ(foundList, iconList);
  EXPECT_EQ(foundPlayer, player);
  DestroyWindow(wallpaper);
  // A top-level player is found as well.
  HWND fullScreen = MakeWindow(kPlayerWindowClass);
  FindPlayerWindow(&progman, &foundView, &foundList, &foundPlayer);
  EXPECT_EQ(foundPlayer, fullScreen);
  DestroyWindow(fullScreen);
  DestroyWindow(desktop);
}
