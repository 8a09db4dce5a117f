// The desktop settings the wallpaper mode saves, changes and puts back, on
// the layer's per-user desktop state, and that state itself.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "D3DApplication/WallpaperState.h"
#include "DesktopStyle.h"

namespace {

using wallpapertest::SetStyle;

const char kDesktop[] = "Control Panel\\Desktop";

// The style's raw data: its bytes as stored and their count.
std::string RawStyle(DWORD* size) {
  HKEY key = nullptr;
  *size = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
  char data[64] = {};
  // The whole buffer is offered, with no byte kept for a NUL, because the result is built from the
  // returned count.
  DWORD n = sizeof(data), type = 0;
  LSTATUS s = RegQueryValueExA(key, "WallpaperStyle", nullptr, &type, reinterpret_cast<BYTE*>(data), &n);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return "<none>";
  *size = n;
  // Keeps a stored NUL as part of the string. Tests that do not care about the terminator compare
  // through c_str(), which stops at it.
  return std::string(data, n);
}

std::string Wallpaper() {
  char buffer[MAX_PATH] = {};
  // EXPECT and not ASSERT, since a fatal check cannot return from a function with a result.
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, buffer, 0));
  return buffer;
}

// With the default flags the change is made without telling the windows.
void SetWallpaper(const std::string& path, UINT flags = 0) {
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), flags));
}

void SetBackground(COLORREF colour) {
  INT element = COLOR_BACKGROUND;
  ASSERT_TRUE(SetSysColors(1, &element, &colour));
}

// Gives each test the same three user settings to start from, which are also the values a restore
// has to bring back.
struct UserDesktop : ::testing::Test {
  void SetUp() override {
    SetStyle("0");
    SetWallpaper("C:\\Users\\me\\photo.jpg");
    SetBackground(RGB(10, 20, 30));
  }
};

TEST_F(UserDesktop, ARunPutsTheUsersSettingsBack) {
  WallpaperState state;
  // The failure does not get in the way of Save and Apply, which work without a renderer.
  EXPECT_FALSE(SUCCEEDED(state.CreateOverlayRenderer(64, 32)));  // no DirectDraw here
  ASSERT_EQ(state.Save(), 0);
  ASSERT_EQ(state.Apply(), 0);
  DWORD size = 0;
  EXPECT_EQ(RawStyle(&size), "2");
  EXPECT_EQ(size, 1u) << "the style is written without its terminating NUL";
  EXPECT_EQ(Wallpaper(), state.m_strBackgroundPicture);
  EXPECT_NE(state.m_strBackgroundPicture.find("Background.bmp"), std::string::npos);

  // ShowOverlay needs a renderer; the key colour goes to the desktop with it.
  EXPECT_EQ(state.ShowOverlay(), E_FAIL);
  // The failed ShowOverlay left the background alone, so the next two lines set the key colour by
  // hand, as if the overlay had been shown.
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(10, 20, 30));
  state.m_AppliedKey = WallpaperState::kKeyColour;
  SetBackground(WallpaperState::kKeyColour);

  // Style, picture and background still hold what the run put there, so all three go back to the
  // user's values.
  ASSERT_EQ(state.Restore(), 0);
  EXPECT_EQ(RawStyle(&size).c_str(), std::string("0"));
  EXPECT_EQ(Wallpaper(), "C:\\Users\\me\\photo.jpg");
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(10, 20, 30));
}

TEST_F(UserDesktop, ChangesTheUserMadeDuringTheRunAreKept) {
  WallpaperState state;
  state.CreateOverlayRenderer(64, 32);
  state.Save();
  state.Apply();
  state.m_AppliedKey = WallpaperState::kKeyColour;
  // These three values differ from what the run applied, the background from the key colour too,
  // and so mark the user's own choice that Restore must leave.
  SetWallpaper("C:\\Users\\me\\new.png");
  SetStyle("10");
  SetBackground(RGB(200, 0, 0));
  ASSERT_EQ(state.Restore(), 0);
  DWORD size = 0;
  EXPECT_EQ(RawStyle(&size).c_str(), std::string("10"));
  EXPECT_EQ(Wallpaper(), "C:\\Users\\me\\new.png");
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(200, 0, 0));
}

TEST_F(UserDesktop, AMissingStyleComesBackEmpty) {
  SetStyle(nullptr);
  WallpaperState state;
  state.Save();
  state.Apply();
  // The style now holds the wallpaper's own value, which is not taken for a change by the user.
  EXPECT_FALSE(WallpaperState::StyleChangedByUser());
  state.Restore();
  DWORD size = 99;
  EXPECT_EQ(RawStyle(&size).c_str(), std::string(""));
  EXPECT_EQ(size, 0u);
  // The check looks for the applied style, so after the restore even an empty one counts as
  // changed.
  EXPECT_TRUE(WallpaperState::StyleChangedByUser());
}

TEST_F(UserDesktop, RestoreWithoutSaveChangesNothing) {
  WallpaperState state;
  // The same style Apply writes, so Restore cannot go by the value alone; without a Save it must
  // fail and leave it.
  SetStyle("2");
  EXPECT_EQ(state.Restore(), E_FAIL);
  DWORD size = 0;
  EXPECT_EQ(RawStyle(&size).c_str(), std::string("2"));
  EXPECT_EQ(Wallpaper(), "C:\\Users\\me\\photo.jpg");
}

TEST_F(UserDesktop, WithoutRendererTheStateStaysInactive) {
  WallpaperState state;
  EXPECT_TRUE(FAILED(state.CreateOverlayRenderer(64, 32)));
  EXPECT_FALSE(state.IsActive());
  EXPECT_EQ(state.m_pOverlayRenderer, nullptr);
  EXPECT_EQ(state.m_pCurrentRenderer, nullptr);
  EXPECT_TRUE(state.m_bColourSwitching);
  uint32_t pixels[4] = {};
  // With no renderer there is nowhere to send a frame, and the call reports that instead of using
  // the null pointer.
  EXPECT_EQ(state.Present(pixels), E_FAIL);
  EXPECT_EQ(state.ShowOverlay(), E_FAIL);
}

// ---- The layer's desktop state ----

LRESULT CALLBACK Recorder(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Writes through the pointer kept in the window's user data, so that must be set before the
  // first settings notice arrives.
  if (m == WM_SETTINGCHANGE) *reinterpret_cast<WPARAM*>(GetWindowLongPtrA(h, GWLP_USERDATA)) = w;
  return DefWindowProcA(h, m, w, l);
}

TEST(DesktopState, SendChangeTellsTheWindows) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Recorder;
  wc.lpszClassName = "QmWallpaperStateTest";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  WPARAM seen = 0;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
  SetWallpaper("a.bmp", 0);
  // Without SPIF_SENDCHANGE no window is told.
  EXPECT_EQ(seen, 0u);
  SetWallpaper("b.bmp", SPIF_SENDCHANGE);
  // Read with no message loop in between, so the notice must reach the window before the call
  // returns.
  EXPECT_EQ(seen, (WPARAM)SPI_SETDESKWALLPAPER);
  // The window holds the address of seen, so it goes before that variable does.
  DestroyWindow(hwnd);
}

TEST(DesktopState, ShortBuffersAndBadColourTextAreSafe) {
  SetWallpaper("C:\\a\\long\\path.bmp");
  char small[5];
  // Filled with x so that a missing terminator would show. The result is cut to four characters
  // and a NUL.
  std::memset(small, 'x', sizeof(small));
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof(small), small, 0));
  EXPECT_STREQ(small, "C:\\a");
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, 0, nullptr, 0));

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Colors", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // One number is above 255, one is no number and the third is missing; the colour then reads as
  // black.
  const char bad[] = "300 x";
  RegSetValueExA(key, "Background", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad), sizeof(bad));
  RegCloseKey(key);
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(0, 0, 0));
  // A proper colour replaces the bad text, so the setting recovers.
  SetBackground(RGB(1, 2, 3));
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(1, 2, 3));
}

}  // namespace
