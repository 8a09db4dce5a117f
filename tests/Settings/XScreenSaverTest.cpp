// Under the real XScreenSaver on a private X server: `qmsaver -root` as the
// one hack; each activation starts the player in XScreenSaver's window, each
// deactivation (which kills the hack and destroys the window) ends it with
// its whole clean-up and leaves no process of it behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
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
// GoogleTest owns the environment and sets it up before the first test runs, so this pointer is
// only borrowed and must not be deleted.
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(800)));

// A file that cannot be opened reads as an empty string. The callers count on it: the log does not
// exist until the player writes it, and a process may end between listing and reading.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Live processes of one of `programs` whose environment holds `entry`
// (QUELLMOOR_HOME=... of this test).
std::vector<pid_t> Running(const std::vector<fs::path>& programs, const std::string& entry) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" convert to 0 and are dropped, and a name with anything after its
    // digits leaves *end non-zero. This test's own process is left out too.
    if (pid <= 0 || *end || pid == getpid()) continue;
    std::error_code error;
    // The link gives the resolved path of the executable, so `programs` must hold resolved paths
    // as well. An error here means a process that has ended or may not be inspected.
    const fs::path exe = fs::read_symlink(fs::path("/proc") / e->d_name / "exe", error);
    if (error || std::find(programs.begin(), programs.end(), exe) == programs.end()) continue;
    std::string env = ReadText(fs::path("/proc") / e->d_name / "environ");
    std::string stat = ReadText(fs::path("/proc") / e->d_name / "stat");
    // The program name stands in parentheses and may hold a ')' itself, so the last one is
    // searched for; the state letter is two characters on. A zombie has ended already and would
    // otherwise keep the caller waiting.
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    // The entries are NUL-terminated: in "A=1\0B=2\0" the search goes from 0 to 4. The NUL is
    // compared too, so a home of /tmp/a does not match /tmp/ab.
    for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
      if (env.compare(at, entry.size() + 1, entry + '\0') == 0) {
        out.push_back((pid_t)pid);
        break;
      }
      // Without this break npos + 1 would wrap to 0 and the search would start over without end.
      if (env.find('\0', at) == std::string::npos) break;
    }
  }
  closedir(d);
  return out;
}

// Returns 0 only if the shell ran the command and it succeeded.
int Command(const std::string& argument) {
  return std::system(("xscreensaver-command " + argument + " >/dev/null 2>&1").c_str());
}
}  // namespace

TEST(XScreenSaver, EachDeactivationEndsThePlayerWithItsCleanUp) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  if (geteuid() == 0) GTEST_SKIP() << "XScreenSaver does not run hacks for root: run this test as an ordinary user";
  if (access("/usr/bin/xscreensaver", X_OK) != 0) GTEST_SKIP() << "no xscreensaver";

  const fs::path root = qmtest::MakeTempDir("xscreensaver");
  const fs::path bin = root / "bin", home = root / "home", qmhome = root / "qm";
  fs::create_directories(bin);
  fs::create_directories(home);
  // The copy gives qmsaver an executable path of its own under `bin`. The player is only linked,
  // and /proc names the link's target, which is why `programs` holds its canonical path.
  fs::copy_file(QM_QMSAVER, bin / "qmsaver");
  fs::create_symlink(QM_QMPLAYER, bin / kPlayerFileName);
  // A single selected program, a long timeout and no cycling leave activation to the commands
  // below.
  std::ofstream(home / ".xscreensaver") << "timeout: 0:30:00\ncycle: 0:00:00\nlock: False\nfade: False\n"
                                           "unfade: False\nsplash: False\nmode: one\nselected: 0\n"
                                           "programs: GL: \"Quellmoor 3D\" "
                                        << (bin / "qmsaver").string() << " -root \\n\\\n";
  // Child processes inherit this entry, so it tells this daemon's hack and player from those of
  // another run.
  const std::string mark = "QUELLMOOR_HOME=" + qmhome.string();
  const std::vector<fs::path> programs = {bin / "qmsaver", fs::canonical(QM_QMPLAYER)};
  pid_t daemon = qmtest::Spawn({"/usr/bin/xscreensaver", "-no-splash"},
                               {"HOME=" + home.string(), mark, "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(daemon, 0);
  bool ready = false;
  for (int i = 0; i < 100 && !(ready = Command("-time") == 0); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(ready) << "xscreensaver does not answer";

  const fs::path log = qmhome / "state" / "Quellmoor.log";
  for (int cycle = 1; cycle <= 2; ++cycle) {
    // Each cycle needs a fresh log, or the second would find the first one's "Loading scene
    // completed" and clean-up lines.
    fs::remove(log);
    ASSERT_EQ(Command("-activate"), 0);
    bool loaded = false;
    for (auto start = std::chrono::steady_clock::now(); !loaded && std::chrono::steady_clock::now() - start < 180s;) {
      loaded = ReadText(log).find("Loading scene completed") != std::string::npos;
      std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(loaded) << "cycle " << cycle << ": the scene never loaded\n" << ReadText(log);
    std::this_thread::sleep_for(2s);  // drawing
    ASSERT_EQ(Running(programs, mark).size(), 2u) << "qmsaver and the player";

    ASSERT_EQ(Command("-deactivate"), 0);
    auto start = std::chrono::steady_clock::now();
    while (!Running(programs, mark).empty() && std::chrono::steady_clock::now() - start < 20s)
      std::this_thread::sleep_for(50ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The loop above also ends after 20 s, so the processes are looked up once more.
    EXPECT_TRUE(Running(programs, mark).empty()) << "cycle " << cycle << ": qmsaver or the player is left";
    std::printf("cycle %d: the player ended %lld ms after the deactivation\n", cycle, (long long)took.count());
    const std::string text = ReadText(log);
    size_t at = 0;
    for (const char* line : {"Delete m_pMainScene\n", "Delete sounds\n", "FinalCleanup\n"}) {
      const size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "cycle " << cycle << ": missing or out of order: " << line << text;
      // The next search begins after this match, so the three lines must come in this order.
      at = found + 1;
    }
  }
  kill(daemon, SIGTERM);
  EXPECT_GE(qmtest::WaitFor(daemon, 20s), 0);
}
