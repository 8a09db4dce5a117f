// XScreenSaver's way on a private X server: `qmsaver -root` with
// $XSCREENSAVER_WINDOW naming a window; the player draws the scene into that
// window, and SIGTERM to qmsaver ends both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostWindow.h"
#include "PrivateXServer.h"
#include "SaverNames.h"
#include "TestHome.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(650)));

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

double NonBlackShare(const std::vector<uint32_t>& pixels) {
  if (pixels.empty()) return 0;
  size_t n = 0;
  for (uint32_t p : pixels) n += (p & 0xF0F0F0) != 0;
  return (double)n / (double)pixels.size();
}

}  // namespace

TEST(ScreensaverHost, TheSceneShowsInTheNamedWindowAndSigtermEndsBoth) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  qmtest::HostWindow host(320, 240);
  ASSERT_TRUE(host.Ok());
  // qmsaver finds the player in its own folder.
  fs::path folder = qmtest::MakeTempDir("host");
  fs::copy_file(QM_QMSAVER, folder / "qmsaver");
  fs::create_symlink(QM_QMPLAYER, folder / kPlayerFileName);
  std::ostringstream id;
  id << "0x" << std::hex << host.Id();
  pid_t saver = qmtest::Spawn({(folder / "qmsaver").string(), "-root"},
                              {"XSCREENSAVER_WINDOW=" + id.str(), "SDL_VIDEODRIVER=x11", "QUELLMOOR_HEADLESS=1",
                               "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(saver, 0);

  // Loading takes long in a sanitizer build; wait for the scene itself, which
  // covers most of the window, not only the loading screen's text.
  double share = 0;
  std::vector<uint32_t> pixels;
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < 180s;) {
    pixels = host.Pixels();
    share = NonBlackShare(pixels);
    if (share > 0.5 || qmtest::WaitFor(saver, 0ms) >= 0) break;
    std::this_thread::sleep_for(500ms);
  }
  // Kept in the test's working folder for a look.
  host.Save("ScreensaverHost.ppm", pixels);
  EXPECT_GT(share, 0.5) << "see ScreensaverHost.ppm";

  std::vector<pid_t> players = ChildrenOf(saver);
  ASSERT_EQ(players.size(), 1u);
  kill(saver, SIGTERM);
  std::chrono::milliseconds took{};
  EXPECT_EQ(qmtest::WaitFor(saver, 20s, &took), 0);
  for (int i = 0; i < 2000 && !Ended(players[0]); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Ended(players[0]));
  std::printf("qmsaver ended %lld ms after SIGTERM\n", (long long)took.count());
}
