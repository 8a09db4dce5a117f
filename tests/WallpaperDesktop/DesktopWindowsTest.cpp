// The wallpaper on a real X server: qmtestsaver /w draws behind every window,
// with openbox as the window manager and without one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "SaverHarness.h"
#include "XSession.h"

using namespace qmsaver;
using qmdesk::WaitUntil;
using qmdesk::XSession;

namespace {

// RootPixel returns 24 bits, so the top byte of the colour has to go before the two can be
// compared.
constexpr unsigned long kScene = CTestSaverApp::kTopColour & 0xFFFFFF;  // the upper half of the scene
constexpr unsigned long kGreen = 0x00C000;

// Gives -1 for a window that is not in the list. The stacking check below relies on it: a missing
// wallpaper fails d == 0, and a missing normal window fails n > d.
int IndexOf(const std::vector<::Window>& v, ::Window w) {
  auto it = std::find(v.begin(), v.end(), w);
  return it == v.end() ? -1 : (int)(it - v.begin());
}

// The parameter says whether openbox runs, so each test has to hold both with window frames and
// without them.
class DesktopWindows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetRegistry();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("QUELLMOOR_HEADLESS", "1", 1);  // any box is answered, not shown
  }
};

TEST_P(DesktopWindows, DrawsBelowEveryWindowAndStaysThere) {
  XSession x({GetParam(), false});
  ASSERT_TRUE(x.Ready());
  Child saver = StartSaver({"/w"});
  ::Window desktop = 0;
  ASSERT_TRUE(WaitUntil([&] { return (desktop = x.FindDesktopWindow()) != 0; }, 90000)) << ReadFile(saver.stderrPath);
  // A window that exists may not have drawn yet, so the picture is awaited separately. The point
  // (600, 100) lies well to the right of the window opened below and can serve again later.
  ASSERT_TRUE(WaitUntil([&] { return x.RootPixel(600, 100) == kScene; }, 90000))
      << std::hex << x.RootPixel(600, 100) << "\n" << ReadFile(saver.stderrPath);

  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display(), &focus, &revert);
  EXPECT_NE(focus, desktop);

  ::Window normal = x.OpenWindow(100, 100, 120, 120, kGreen, "normal");
  ::Window frame = x.TopAncestor(desktop), normalFrame = 0;
  // The normal window's frame is looked up on each poll, because a window manager may put the
  // window into a frame some time after it was mapped. Index 0 is the bottom of the stack.
  auto below = [&] {
    normalFrame = x.TopAncestor(normal);
    std::vector<::Window> order = x.Stacking();
    int d = IndexOf(order, frame), n = IndexOf(order, normalFrame);
    return d == 0 && n > d;
  };
  EXPECT_TRUE(WaitUntil(below, 10000));
  int cx = 0, cy = 0;
  ASSERT_TRUE(x.CentreOf(normal, &cx, &cy));
  EXPECT_TRUE(WaitUntil([&] { return x.RootPixel(cx, cy) == kGreen; }, 10000)) << std::hex << x.RootPixel(cx, cy);
  EXPECT_EQ(x.RootPixel(600, 100), kScene);

  // Someone raises the wallpaper: it goes below again.
  XRaiseWindow(x.display(), desktop);
  // Under a window manager, raising the inner window alone would not move its frame among the
  // root's children. Without a frame both calls name the same window.
  XRaiseWindow(x.display(), frame);
  XSync(x.display(), False);
  EXPECT_TRUE(WaitUntil(below, 10000));
  EXPECT_TRUE(WaitUntil([&] { return x.RootPixel(cx, cy) == kGreen; }, 10000)) << std::hex << x.RootPixel(cx, cy);

  // SIGTERM has to lead to an orderly exit with code 0, not to death by the signal.
  kill(saver.pid, SIGTERM);
  EXPECT_EQ(WaitChild(saver, 60000), 0) << ReadFile(saver.stderrPath);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopWindows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

// Another program sets a desktop picture and tells everyone: the wallpaper
// stops and says so in its balloon.
TEST(DesktopPicture, AnotherProgramsNewPictureStopsTheWallpaper) {
  ResetRegistry();
  XSession x({false, false});
  ASSERT_TRUE(x.Ready());
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("QUELLMOOR_HEADLESS", "1", 1);
  Child saver = StartSaver({"/w"});
  ASSERT_TRUE(WaitUntil([&] { return x.RootPixel(600, 100) == kScene; }, 90000)) << ReadFile(saver.stderrPath);
  // The balloon checked below belongs to the tray icon, so the icon must be there before the
  // picture changes.
  ASSERT_TRUE(WaitForText(saver.stderrPath, "tray icon 15 added", 20000));
  char picture[] = "C:\\Users\\me\\holiday.jpg";
  // SPIF_SENDCHANGE broadcasts the change to the other windows, which is how the running wallpaper
  // hears of it.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, picture, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  EXPECT_TRUE(WaitUntil([&] { return x.RootPixel(600, 100) != kScene; }, 20000)) << ReadFile(saver.stderrPath);
  EXPECT_TRUE(WaitForText(saver.stderrPath, "balloon: SaverTest 3D Wallpaper: Wallpaper has been stopped.", 20000))
      << ReadFile(saver.stderrPath);
  kill(saver.pid, SIGTERM);
  EXPECT_EQ(WaitChild(saver, 60000), 0);
}

TEST(DesktopWindowsWayland, NoDesktopBehindACompositorShowsTheBox) {
  ResetRegistry();
  XSession x({false, false});
  ASSERT_TRUE(x.Ready());
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("QUELLMOOR_HEADLESS", "1", 1);
  // This has to follow the XSession, whose constructor removes WAYLAND_DISPLAY. It is removed
  // again once the child has been waited for, so that later tests do not inherit it.
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  Child saver = StartSaver({"/w"});
  int code = WaitChild(saver, 90000);
  unsetenv("WAYLAND_DISPLAY");
  std::string text = ReadFile(saver.stderrPath);
  EXPECT_NE(code, -1) << text;
  EXPECT_EQ(x.FindDesktopWindow(), 0u);
  EXPECT_NE(text.find("Could not initialize wallpaper mode"), std::string::npos) << text;
}

}  // namespace
