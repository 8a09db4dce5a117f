// bench_qmsaver_first_frame: `qmsaver /s` to the player's first frame, as
// XScreenSaver runs it: on a private Xvfb, with $XSCREENSAVER_WINDOW naming a
// 1024x768 window. Per run, from the process start: the first frame (the
// first pixel that is not black), the scene (over half the window lit), and
// from SIGTERM to qmsaver and the player
// gone. Release build, by hand:
//   build/rel/bench/saver/bench_qmsaver_first_frame build/rel/Settings/qmsaver build/rel/Quellmoor/qmplayer [runs]
// qmsaver is copied into a scratch folder beside a link to the player, as
// installed (it looks for the player in its own folder first).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, const posix_spawn_file_actions_t* fa) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> a, v;
  for (auto& s : argv) a.push_back(s.data());
  for (auto& s : env) v.push_back(s.data());
  a.push_back(nullptr);
  v.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, a[0], fa, nullptr, a.data(), v.data()) == 0 ? pid : -1;
}

// A private X server; its display number comes back on a pipe (-displayfd).
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                     "1024x768x24"},
                    {}, &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (pid <= 0 || n <= 0) return -1;
  std::string number(buf);
  number.erase(number.find_last_not_of("\n ") + 1);
  *display = ":" + number;
  return pid;
}

// Ended, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

// Share of the window's pixels that are not black (every 8th pixel).
double Lit(Display* d, ::Window w) {
  XImage* img = XGetImage(d, w, 0, 0, 1024, 768, AllPlanes, ZPixmap);
  if (!img) return 0;
  long lit = 0, all = 0;
  for (int y = 0; y < 768; y += 8)
    for (int x = 0; x < 1024; x += 8, ++all) lit += (XGetPixel(img, x, y) & 0xF0F0F0) != 0;
  XDestroyImage(img);
  return (double)lit / (double)all;
}

struct Stats {
  std::vector<double> v;
  void Print(const char* what) {
    if (v.empty()) return;
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("%-34s best %7.0f ms, mean %7.0f ms over %zu runs\n", what, *std::min_element(v.begin(), v.end()),
                sum / (double)v.size(), v.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s path/to/qmsaver path/to/qmplayer [runs]\n", argv[0]);
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string display;
  pid_t xvfb = StartXvfb(&display);
  if (xvfb <= 0) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 1;
  std::string home = std::filesystem::temp_directory_path() / ("qmsaver-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home + "/bin");
  std::string saver = home + "/bin/qmsaver";
  std::filesystem::copy_file(argv[1], saver);
  std::filesystem::create_symlink(std::filesystem::absolute(argv[2]), home + "/bin/qmplayer");
  Stats firstFrame, scene, ending;
  for (int i = 0; i < runs; ++i) {
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    auto start = Clock::now();
    pid_t pid = Spawn({saver, "/s"},
                      {"DISPLAY=" + display, "XSCREENSAVER_WINDOW=" + std::string(id), "SDL_VIDEODRIVER=x11",
                       "SDL_AUDIODRIVER=dummy", "QUELLMOOR_HEADLESS=1", "QUELLMOOR_HOME=" + home},
                      nullptr);
    bool first = false;
    while (Ms(start) < 120000) {
      double lit = Lit(d, w);
      if (!first && lit > 0) first = true, firstFrame.v.push_back(Ms(start));
      if (lit > 0.5) {
        scene.v.push_back(Ms(start));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t player = 0;
    children >> player;
    auto stop = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    while (player > 0 && !Ended(player) && Ms(stop) < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ending.v.push_back(Ms(stop));
    XDestroyWindow(d, w);
    XSync(d, False);
  }
  firstFrame.Print("qmsaver /s to the first frame:");
  scene.Print("qmsaver /s to the scene:");
  ending.Print("SIGTERM to qmsaver and player gone:");
  XCloseDisplay(d);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(home);
  return 0;
}
