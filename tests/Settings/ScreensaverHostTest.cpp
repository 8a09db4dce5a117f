// XScreenSaver's way on a private X server: `qmsaver -root` with
// $XSCREENSAVER_WINDOW naming a window; the player draws the scene into that
// window, and SIGTERM to qmsaver, or the window's destruction, ends both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// qmsaver -root started on `host` with the player beside it, its log under
// `home`; the scene drawn into the window (most of it not black).
struct HostedSaver {
  pid_t saver = -1;
  std::vector<uint32_t> pixels;
  double share = 0;
};

HostedSaver StartOnHost(qmtest::HostWindow& host, const std::string& home) {
  HostedSaver run;
  fs::path folder = qmtest::MakeTempDir("host");
  fs::copy_file(QM_QMSAVER, folder / "qmsaver");
  fs::create_symlink(QM_QMPLAYER, folder / kPlayerFileName);
  std::ostringstream id;
  id << "0x" << std::hex << host.Id();
  run.saver = qmtest::Spawn({(folder / "qmsaver").string(), "-root"},
                            {"XSCREENSAVER_WINDOW=" + id.str(), "SDL_VIDEODRIVER=x11", "QUELLMOOR_HEADLESS=1",
                             "ASAN_OPTIONS=detect_leaks=0", "QUELLMOOR_HOME=" + home});
  if (run.saver <= 0) return run;
  // Loading takes long in a sanitizer build; wait for the scene itself, which
  // covers most of the window, not only the loading screen's text.
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < 180s;) {
    run.pixels = host.Pixels();
    run.share = NonBlackShare(run.pixels);
    if (run.share > 0.5 || qmtest::WaitFor(run.saver, 0ms) >= 0) break;
    std::this_thread::sleep_for(500ms);
  }
  return run;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScreensaverHost, TheSceneShowsInTheNamedWindowAndSigtermEndsBoth) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  qmtest::HostWindow host(320, 240);
  ASSERT_TRUE(host.Ok());
  HostedSaver run = StartOnHost(host, qmtest::MakeTempDir("home"));
  pid_t saver = run.saver;
  ASSERT_GT(saver, 0);
  // Kept in the test's working folder for a look.
  host.Save("ScreensaverHost.ppm", run.pixels);
  EXPECT_GT(run.share, 0.5) << "see ScreensaverHost.ppm";

  std::vector<pid_t> players = ChildrenOf(saver);
  ASSERT_EQ(players.size(), 1u);
  kill(saver, SIGTERM);
  std::chrono::milliseconds took{};
  EXPECT_EQ(qmtest::WaitFor(saver, 20s, &took), 0);
  for (int i = 0; i < 2000 && !Ended(players[0]); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Ended(players[0]));
  std::printf("qmsaver ended %lld ms after SIGTERM\n", (long long)took.count());
}

// XScreenSaver destroys its window while the player still draws into it: the
// X errors that follow end nothing; the player closes as if its window had
// been closed, with its whole clean-up, and qmsaver ends with it.
TEST(ScreensaverHost, AHostWindowDestroyedUnderThePlayerEndsItWithItsCleanUp) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  qmtest::HostWindow host(320, 240);
  ASSERT_TRUE(host.Ok());
  const std::string home = qmtest::MakeTempDir("home");
  HostedSaver run = StartOnHost(host, home);
  ASSERT_GT(run.saver, 0);
  ASSERT_GT(run.share, 0.5) << "the scene never showed";

  host.Destroy();
  std::chrono::milliseconds took{};
  EXPECT_EQ(qmtest::WaitFor(run.saver, 20s, &took), 0);
  std::printf("qmsaver ended %lld ms after its host window\n", (long long)took.count());
  // The frame in hand, then the clean-up (slow in a sanitizer build).
  EXPECT_LT(took.count(), 5000);
  const std::string log = ReadText(fs::path(home) / "state" / "Quellmoor.log");
  size_t at = 0;
  for (const char* line : {"Delete m_pMainScene\n", "Delete sounds\n", "FinalCleanup\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
    at = found + 1;
  }
}
