// bench_app: the frame test application headless.
//  1. start-up: from main to the first presented frame (ms);
//  2. pacing at the 25 fps limit for 10 s: presented frames per second and
//     the present-to-present jitter (mean, 99th percentile);
//  3. CPU of the loop per wall second, inactive and active with no frame due.
// SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELLMOOR_HEADLESS=1 build/rel/bench/app/bench_app

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameTestApp.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

enum class Mode { kPacing, kInactive, kNothingDue };

struct BenchApp : FrameTestApp {
  explicit BenchApp(Mode m) : FrameTestApp(""), mode(m) {}
  bool IsFrameDue() override {
    if (mode == Mode::kNothingDue && !presents.empty()) return false;
    bool due = CD3DApplication::IsFrameDue();
    if (due) presents.push_back(Clock::now());
    return due;
  }
  void OnIdle() override {
    auto now = Clock::now();
    if (mode != Mode::kPacing && !presents.empty() && !measuring) {
      // The first frame is out: from here on only the idle loop runs.
      measuring = true;
      if (mode == Mode::kInactive) m_bActive = 0;
      cpuStart = CpuSeconds();
      wallStart = now;
    }
    double limit = mode == Mode::kPacing ? 10.5 : 5.0;
    auto from = measuring ? wallStart : (presents.empty() ? now : presents.front());
    if (!closing && std::chrono::duration<double>(now - from).count() > limit) {
      closing = true;
      cpuEnd = CpuSeconds();
      wallEnd = now;
      PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
  }
  Mode mode;
  std::vector<Clock::time_point> presents;
  bool measuring = false, closing = false;
  double cpuStart = 0, cpuEnd = 0;
  Clock::time_point wallStart, wallEnd;
};

}  // namespace

int main() {
  auto start = Clock::now();
  {
    BenchApp app(Mode::kPacing);
    if (FAILED(app.Create(GetModuleHandleA(nullptr)))) return 1;
    app.m_fFPSLimit = 25.0f;
    app.Run();
    auto& p = app.presents;
    if (p.size() < 3) return 1;
    std::printf("start-up to first presented frame: %.1f ms\n",
                std::chrono::duration<double, std::milli>(p.front() - start).count());
    // The first second settles the clocks; the next 10 s are measured.
    std::vector<double> gaps;
    for (size_t i = 1; i < p.size(); ++i) gaps.push_back(std::chrono::duration<double, std::milli>(p[i] - p[i - 1]).count());
    double span = std::chrono::duration<double>(p.back() - p.front()).count();
    std::vector<double> jitter;
    for (double g : gaps) jitter.push_back(std::fabs(g - 40.0));
    std::sort(jitter.begin(), jitter.end());
    double mean = 0;
    for (double j : jitter) mean += j;
    mean /= jitter.size();
    std::printf("pacing at 25 fps: %.3f presented frames/s over %.1f s, jitter mean %.3f ms, p99 %.3f ms, max %.3f ms\n",
                gaps.size() / span, span, mean, jitter[(size_t)(jitter.size() * 0.99)], jitter.back());
  }
  for (Mode m : {Mode::kInactive, Mode::kNothingDue}) {
    BenchApp app(m);
    if (FAILED(app.Create(GetModuleHandleA(nullptr)))) return 1;
    app.Run();
    double wall = std::chrono::duration<double>(app.wallEnd - app.wallStart).count();
    std::printf("loop CPU %s: %.4f CPU s per wall s (%.1f s)\n", m == Mode::kInactive ? "inactive" : "with nothing due",
                (app.cpuEnd - app.cpuStart) / wall, wall);
  }
  return 0;
}
