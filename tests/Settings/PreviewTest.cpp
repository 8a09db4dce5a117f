// Preview mode on a private X server: `qmsaver /p <window>` shows the still
// picture stretched over the whole host window and ends with 0 when that
// window is destroyed; without a usable host it ends at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "HostWindow.h"
#include "PrivateXServer.h"
#include "d3dx9/ImageFile.h"

using namespace std::chrono_literals;

namespace {
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(700)));

// A host colour the still does not contain, so any spot left uncovered shows.
const unsigned long kHostColour = 0xFF00FF;

const std::vector<std::string> kEnv = {"QUELLMOOR_HEADLESS=1", "ASAN_OPTIONS=detect_leaks=0"};

qmdx::Rgba Still() {
  std::ifstream in(QM_PREVIEW_JPEG, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  qmdx::FileImage image;
  qmdx::Rgba px;
  EXPECT_EQ(qmdx::ReadImage(data.data(), data.size(), &image), D3D_OK);
  EXPECT_TRUE(qmdx::DecodeFileSurface(image, 0, 0, &px));
  return px;
}

bool Near(uint32_t a, const uint8_t* rgb) {
  return std::abs((int)(a >> 16 & 0xFF) - rgb[0]) <= 2 && std::abs((int)(a >> 8 & 0xFF) - rgb[1]) <= 2 &&
         std::abs((int)(a & 0xFF) - rgb[2]) <= 2;
}
}  // namespace

TEST(Preview, TheStillCoversTheHostWindowAndItsDestructionEndsTheProgram) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  qmtest::HostWindow host(300, 200, kHostColour);
  ASSERT_TRUE(host.Ok());
  pid_t saver = qmtest::Spawn({QM_QMSAVER, "/p", std::to_string(host.Id())}, kEnv);
  ASSERT_GT(saver, 0);

  // Stretched without keeping the aspect: each pixel shows the still's pixel
  // under its centre. The window shows its class background until painted.
  qmdx::Rgba still = Still();
  ASSERT_EQ(still.width, 152u);
  ASSERT_EQ(still.height, 114u);
  std::vector<uint32_t> pixels;
  size_t uncovered = 0, same = 0;
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < 60s;) {
    pixels = host.Pixels();
    if (pixels.size() != 300u * 200u) break;
    uncovered = same = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        uint32_t p = pixels[(size_t)y * 300 + x];
        size_t sx = (size_t)((x + 0.5) * 152 / 300), sy = (size_t)((y + 0.5) * 114 / 200);
        uncovered += p == kHostColour;
        same += Near(p, &still.px[(sy * 152 + sx) * 4]);
      }
    if (same > pixels.size() * 99 / 100) break;
    std::this_thread::sleep_for(50ms);
  }
  host.Save("Preview.ppm", pixels);  // in the test's working folder, for a look
  ASSERT_EQ(pixels.size(), 300u * 200u);
  EXPECT_EQ(uncovered, 0u);
  EXPECT_GT(same, pixels.size() * 99 / 100) << same;

  std::chrono::milliseconds took{};
  host.Destroy();
  EXPECT_EQ(qmtest::WaitFor(saver, 10s, &took), 0);
  std::printf("qmsaver ended %lld ms after its host window\n", (long long)took.count());
}

// The host window goes while the preview is repainted again and again (a
// window mapped over it and taken away): its X errors end nothing, and the
// program ends with 0 as when its window is destroyed.
TEST(Preview, AHostDestroyedWhileThePreviewPaintsEndsTheProgram) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  qmtest::HostWindow host(300, 200, kHostColour);
  ASSERT_TRUE(host.Ok());
  pid_t saver = qmtest::Spawn({QM_QMSAVER, "/p", std::to_string(host.Id())}, kEnv);
  ASSERT_GT(saver, 0);
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < 60s;) {
    std::vector<uint32_t> pixels = host.Pixels();
    if (!pixels.empty() && pixels[0] != kHostColour) break;
    std::this_thread::sleep_for(50ms);
  }
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes over{};
  over.override_redirect = True;
  ::Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &over);
  for (int i = 0; i < 40; ++i) {
    XMapRaised(d, cover);
    XSync(d, False);
    XUnmapWindow(d, cover);
    XSync(d, False);
    std::this_thread::sleep_for(i < 30 ? 20ms : 2ms);
    if (i == 30) host.Destroy();
  }
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  std::chrono::milliseconds took{};
  EXPECT_EQ(qmtest::WaitFor(saver, 20s, &took), 0);
  std::printf("qmsaver ended %lld ms after its host window\n", (long long)took.count());
  EXPECT_LT(took.count(), 2000);
}

// No parent (0), a number that names no window, no X display: the window
// cannot be made and the program ends with 0 at once.
TEST(Preview, WithoutAUsableHostTheProgramEndsAtOnce) {
  struct Case {
    const char* number;
    bool noDisplay;
  } cases[] = {{"0", false}, {"123456789", false}, {"5678", true}};
  for (const Case& c : cases) {
    std::vector<std::string> env = kEnv;
    if (c.noDisplay) env.push_back("DISPLAY=");
    pid_t saver = qmtest::Spawn({QM_QMSAVER, "/p", c.number}, env);
    ASSERT_GT(saver, 0);
    EXPECT_EQ(qmtest::WaitFor(saver, 20s), 0) << c.number;
  }
}
