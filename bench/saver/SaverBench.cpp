// bench_saver: the test screensaver headless, each measurement in a fresh
// process (one player per mode and process):
//  1. start-up: construction to the first drawn frame (ms), with and without
//     the loading screen;
//  2. the loop at the 25 fps limit for 10 s: CPU per wall second (percent of
//     a core) and frames presented per second.
// SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELLMOOR_HEADLESS=1 build/rel/bench/saver/bench_saver

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestSaverApp.h"
#include "Utils/Registry.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

struct BenchSaver : CTestSaverApp {
  BenchSaver(bool loop) : CTestSaverApp(""), loop(loop) {}
  HRESULT RenderScene() override {
    if (m_nScenesRendered == 0) firstFrame = Clock::now();
    return CTestSaverApp::RenderScene();
  }
  bool IsFrameDue() override {
    bool due = CD3DApplication::IsFrameDue();
    if (due && measuring) ++presents;
    return due;
  }
  void OnIdle() override {
    CTestSaverApp::OnIdle();
    const auto now = Clock::now();
    if (m_nScenesRendered == 0 || closing) return;
    if (!loop) {
      closing = true;
      PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
      return;
    }
    if (!measuring) {
      measuring = true;
      wallStart = now;
      cpuStart = CpuSeconds();
    } else if (std::chrono::duration<double>(now - wallStart).count() >= 10.0) {
      closing = true;
      wallSeconds = std::chrono::duration<double>(now - wallStart).count();
      cpuSeconds = CpuSeconds() - cpuStart;
      PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
  }
  bool loop;
  bool measuring = false, closing = false;
  int presents = 0;
  Clock::time_point firstFrame, wallStart;
  double cpuStart = 0, cpuSeconds = 0, wallSeconds = 0;
};

int RunChild(const char* mode) {
  const auto start = Clock::now();
  const bool loop = std::strcmp(mode, "loop") == 0;
  BenchSaver app(loop);
  app.m_bLoadingScreen = std::strcmp(mode, "startup-noload") != 0;
  if (FAILED(app.Create(GetModuleHandleA(nullptr)))) return 1;
  app.Run();
  if (loop)
    std::printf("loop at 25 fps: %.1f %% of a core, %.2f frames presented per second\n",
                100.0 * app.cpuSeconds / app.wallSeconds, app.presents / app.wallSeconds);
  else
    std::printf("start-up to first frame (%s): %.0f ms\n", app.m_bLoadingScreen ? "loading screen" : "no loading screen",
                std::chrono::duration<double, std::milli>(app.firstFrame - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunChild(argv[1]);
  // A private home, so the bench never touches the user's settings.
  std::string privateHome;
  if (!std::getenv("QUELLMOOR_HOME")) {
    char home[] = "/tmp/bench_saver.XXXXXX";
    if (!mkdtemp(home)) return 1;
    privateHome = home;
    setenv("QUELLMOOR_HOME", home, 1);
  }
  // The limit the benchmark is about, whatever the display's refresh rate.
  WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brimwick", "CustomFPSLimit", "25", true);
  for (const char* mode : {"startup", "startup-noload", "startup", "startup-noload", "loop"}) {
    char* args[] = {argv[0], const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  if (!privateHome.empty()) std::filesystem::remove_all(privateHome);
  return 0;
}
