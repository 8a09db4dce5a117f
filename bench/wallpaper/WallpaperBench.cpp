// The wallpaper's cost on a private Xvfb at 1920x1080: CPU (percent of one
// core) and frames per second of a running wallpaper over 10 s, and the CPU
// of a stopped one over 10 s (stopped through its tray menu, answered).
// Usage: bench_wallpaper path/to/qmtestsaver-or-qmplayer
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Passed on to each child, so the variables that main sets reach the server and the players.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program found through PATH and returns its process id, or -1. Its error output replaces
// the file at errPath. The argument pointers refer to the strings of args, which is a copy that
// outlives the spawn call.
int Spawn(std::vector<std::string> args, const std::string& errPath) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// User and system time of a process, in seconds.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses, so counting starts after the last one, at field 3.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoul(f);
    if (i == 15) stime = std::stoul(f);
  }
  // The kernel counts in clock ticks: at 100 per second, 250 ticks are 2.5 seconds.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Divides by the measured time, since a sleep may run over. 3 CPU seconds in 10 give 30; a process
// with several busy threads can pass 100.
double CpuPercentOver(int pid, double seconds) {
  const double c0 = CpuSeconds(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (CpuSeconds(pid) - c0) / wall;
}

// The colour without its upper bits. Zero stands both for black and for a failed read, so a caller
// can take only a non-zero value as drawn.
unsigned long RootPixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

// Tests before the first sleep, so a timeout of 0 still gives one try. Only the sleeps count
// towards the limit, not the time spent in done.
template <class F>
bool WaitUntil(F done, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Run {
  int pid = -1;
  std::string err;
};

// Starts the player in wallpaper mode and returns once it draws. On failure it prints the player's
// error output and ends the whole benchmark. The number n keeps the error files of the two runs
// apart.
Run StartPlayer(const std::string& player, const std::string& home, Display* d, int n) {
  Run r;
  r.err = home + "/player-" + std::to_string(n) + ".err";
  r.pid = Spawn({player, "/w"}, r.err);
  // The point is the middle of the screen's upper half; it stays black until something is drawn on
  // the root window. The limit is three minutes.
  if (r.pid < 0 || !WaitUntil([&] { return RootPixel(d, 960, 270) != 0; }, 180000)) {
    std::fprintf(stderr, "the wallpaper did not come up:\n%s\n", ReadAll(r.err).c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past the loading screen's last frames
  return r;
}

// Waiting reaps the child and also means that the player has finished writing its log before main
// reads it.
void EndPlayer(Run& r) {
  kill(r.pid, SIGTERM);
  waitpid(r.pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/player\n", argv[0]);
    return 2;
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char base[] = "/tmp/qm-wallbench-XXXXXX";
  if (!mkdtemp(base)) return 1;
  const std::string home = base;
  setenv("QUELLMOOR_HOME", home.c_str(), 1);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  // The server picks a free display itself and writes its number to the inherited end of the pipe.
  int server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                     "/dev/null");
  // With this copy open, the read below would never see the end of the pipe if the server died
  // early.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("QUELLMOOR_HEADLESS", "1", 1);
  setenv("QUELLMOOR_MENU_ANSWER", "1003", 1);  // the tray menu chooses "Stop"
  unsetenv("WAYLAND_DISPLAY");
  Display* d = XOpenDisplay(display.c_str());
  if (server < 0 || !d) return 1;

  Run running = StartPlayer(argv[1], home, d, 1);
  const double runningCpu = CpuPercentOver(running.pid, 10.0);
  EndPlayer(running);
  std::string fps = "?";
  // The last average in a log counts, and the second log wins if both have one. The 13 is the
  // length of the searched text, so "Average FPS: 59.8" gives "59.8"; with no match the question
  // mark stays.
  for (const char* name : {"/state/SaverTest.log", "/state/Quellmoor.log"}) {
    std::string log = ReadAll(home + name);
    size_t at = log.rfind("Average FPS: ");
    if (at != std::string::npos) fps = log.substr(at + 13, log.find('\n', at) - at - 13);
  }

  Run stopped = StartPlayer(argv[1], home, d, 2);
  HWND window = FindWindowA("Direct3D Window", nullptr);
  // Posts the right click as the tray icon's own message, then waits until the player's error
  // output confirms the menu choice set in the environment above.
  if (!window || !PostMessageA(window, WM_USER + 1000, 15, WM_RBUTTONUP) ||
      !WaitUntil([&] { return ReadAll(stopped.err).find("popup menu answered 1003") != std::string::npos; }, 30000)) {
    std::fprintf(stderr, "the wallpaper did not stop:\n%s\n", ReadAll(stopped.err).c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double stoppedCpu = CpuPercentOver(stopped.pid, 10.0);
  EndPlayer(stopped);

  std::printf("running wallpaper, 1920x1080, 10 s: CPU %.1f%% of one core; player's average: %s\n", runningCpu,
              fps.c_str());
  std::printf("stopped wallpaper, 10 s: CPU %.2f%% of one core (goal under 1%%)\n", stoppedCpu);
  // The connection is closed while its server still runs; the server is stopped and reaped after
  // that.
  XCloseDisplay(d);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return 0;
}
