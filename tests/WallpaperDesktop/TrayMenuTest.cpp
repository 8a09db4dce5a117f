// The wallpaper's tray icon and menu: a real right click on the icon in
// trayer (openbox as the window manager) and keys in the GTK menu, and the
// menu's states through the answered (headless) menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SaverHarness.h"
#include "Utils/Registry.h"
#include "XSession.h"

using namespace qmsaver;
using qmdesk::WaitUntil;
using qmdesk::XSession;

namespace {

constexpr unsigned long kScene = CTestSaverApp::kTopColour & 0xFFFFFF;
constexpr int kSceneX = 300, kSceneY = 200;  // the upper half, away from the tray

std::string Setting(const char* name) {
  std::string value;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, &value, true))) return "";
  return value;
}

class TrayMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegistry();
    SetSetting("SoundsInWallpaper", "2: 0");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("QUELLMOOR_HEADLESS");  // the tray and menu are GTK's
    unsetenv("QUELLMOOR_MENU_ANSWER");
    x_ = std::make_unique<XSession>(XSession::Options{true, true});
    ASSERT_TRUE(x_->Ready());
    saver_ = StartSaver({"/w"});
    ASSERT_TRUE(WaitUntil([&] { return x_->RootPixel(kSceneX, kSceneY) == kScene; }, 90000)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return x_->FindTrayIcon("qmtestsaver") != 0; }, 20000)) << Log();
  }
  void TearDown() override {
    if (saver_.pid > 0) KillChild(saver_);
    x_.reset();
  }
  std::string Log() { return ReadFile(saver_.stderrPath); }

  // Right click on the icon, then the keys in the menu that comes up.
  void Choose(const std::vector<std::string>& keys) {
    int cx = 0, cy = 0;
    ASSERT_TRUE(x_->CentreOf(x_->FindTrayIcon("qmtestsaver"), &cx, &cy));
    ASSERT_EQ(x_->Xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return x_->FindPopup("qmtestsaver") != 0; }, 20000)) << Log();
    std::vector<std::string> args = {"key", "--delay", "100"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(x_->Xdotool(args), 0);
    ASSERT_TRUE(WaitUntil([&] { return x_->FindPopup("qmtestsaver") == 0; }, 20000));
  }

  std::unique_ptr<XSession> x_;
  Child saver_;
};

// While the wallpaper runs "Start" is greyed, so the first item the keys
// reach is "Stop"; while it is stopped "Stop" is greyed and it is "Start".
TEST_F(TrayMenu, StopAndStartFollowTheGreyedItems) {
  Choose({"Down", "Return"});
  EXPECT_TRUE(WaitUntil([&] { return x_->RootPixel(kSceneX, kSceneY) != kScene; }, 20000));
  Choose({"Down", "Return"});
  EXPECT_TRUE(WaitUntil([&] { return x_->RootPixel(kSceneX, kSceneY) == kScene; }, 20000)) << Log();
}

TEST_F(TrayMenu, EnableSoundsWritesItsSetting) {
  Choose({"Down", "Down", "Down", "Return"});  // Stop, Restart, Enable sounds
  EXPECT_TRUE(WaitUntil([] { return Setting("SoundsInWallpaper") == "2: 1"; }, 20000)) << Setting("SoundsInWallpaper");
}

TEST_F(TrayMenu, ADismissedMenuDoesNothing) {
  Choose({"Escape"});
  EXPECT_EQ(WaitChild(saver_, 1000), -1);  // still running
  EXPECT_EQ(x_->RootPixel(kSceneX, kSceneY), kScene);
  EXPECT_NE(x_->FindTrayIcon("qmtestsaver"), 0u);
}

TEST_F(TrayMenu, ExitEndsTheProgramAndRemovesTheIcon) {
  Choose({"Up", "Return"});  // the last item
  EXPECT_EQ(WaitChild(saver_, 60000), 0) << Log();
  EXPECT_EQ(x_->FindTrayIcon("qmtestsaver"), 0u);
}

// Answered menus list their items on stderr: the greyed and checked states
// of the table, and each answer reaching the main window.
TEST(TrayMenuAnswered, StatesFollowTheWallpaperAndTheSwitches) {
  ResetRegistry();
  SetSetting("SoundsInWallpaper", "2: 0");
  SetSetting("MusicInWallpaper", "2: 1");
  XSession x({false, false});
  ASSERT_TRUE(x.Ready());
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("QUELLMOOR_HEADLESS", "1", 1);
  setenv("QUELLMOOR_MENU_ANSWER", "1008", 1);
  Child saver = StartSaver({"/w"});
  unsetenv("QUELLMOOR_MENU_ANSWER");
  ASSERT_TRUE(WaitUntil([&] { return x.RootPixel(kSceneX, kSceneY) == kScene; }, 90000)) << ReadFile(saver.stderrPath);
  HWND player = FindWindowA("Direct3D Window", nullptr);
  ASSERT_NE(player, nullptr);
  // The icon's right click, as the tray delivers it.
  ASSERT_TRUE(PostMessageA(player, WM_USER + 1000, 15, WM_RBUTTONUP));
  ASSERT_TRUE(WaitForText(saver.stderrPath, "popup menu answered 1008", 20000)) << ReadFile(saver.stderrPath);
  ASSERT_TRUE(WaitUntil([] { return Setting("SoundsInWallpaper") == "2: 1"; }, 20000));
  ASSERT_TRUE(PostMessageA(player, WM_USER + 1000, 15, WM_RBUTTONUP));
  ASSERT_TRUE(WaitUntil([] { return Setting("SoundsInWallpaper") == "2: 0"; }, 20000));
  // A left click brings no menu.
  ASSERT_TRUE(PostMessageA(player, WM_USER + 1000, 15, WM_LBUTTONUP));
  kill(saver.pid, SIGTERM);
  EXPECT_EQ(WaitChild(saver, 60000), 0);

  const std::string text = ReadFile(saver.stderrPath);
  const std::string first =
      "user32: popup menu\n"
      "  1002 Start (greyed)\n  1003 Stop\n  ----\n  1007 Restart\n  ----\n"
      "  1008 Enable sounds\n  1009 Enable music (checked)\n  ----\n  1004 Settings...\n  ----\n"
      "  1006 Run at Windows startup\n  ----\n  1001 Exit\n";
  const std::string second =
      "user32: popup menu\n"
      "  1002 Start (greyed)\n  1003 Stop\n  ----\n  1007 Restart\n  ----\n"
      "  1008 Enable sounds (checked)\n  1009 Enable music (checked)\n  ----\n  1004 Settings...\n  ----\n"
      "  1006 Run at Windows startup\n  ----\n  1001 Exit\n";
  size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(second, at + first.size()), std::string::npos) << text;
  const std::string heading = "user32: popup menu\n";
  size_t menus = 0;
  for (size_t p = text.find(heading); p != std::string::npos; p = text.find(heading, p + 1)) ++menus;
  EXPECT_EQ(menus, 2u);
}

}  // namespace
