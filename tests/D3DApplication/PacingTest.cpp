// Frame pacing: the limiter with a hand-driven timer, the refresh-rate table,
// the statistics heartbeat, and the loop's render-ahead-by-one on a real
// headless device.

#include <gtest/gtest.h>

#include <vector>

#include "D3DApplication/d3dapp.h"
#include "Utils/Timer.h"

namespace {

class HandTimer : public CTimer {
 public:
  double GetTime() override { return t; }
  void SetTime(float x) override { t = x; }
  double t = 0;
};

struct LimiterApp : CD3DApplication {
  LimiterApp() : CD3DApplication("") {}
};

}  // namespace

TEST(Pacing, LimiterKeepsThePhase) {
  const struct {
    float limit;
    double at;
    bool due;
    double left;
  } cases[] = {
      {25, 0.039, false, 0.039},  // not yet: the timer runs on
      {25, 0.041, true, 0.001},   // a pass at 41 ms leaves 1 ms of the next interval
      {25, 0.095, true, 0.015},   // a late pass keeps only the part of one interval
      {30, 0.050, true, 0.050 - 1.0 / 30},
  };
  for (const auto& c : cases) {
    LimiterApp app;
    auto* timer = new HandTimer;
    app.m_pLimiterTimer = timer;
    app.m_fFPSLimit = c.limit;
    timer->t = c.at;
    EXPECT_EQ(app.IsFrameDue(), c.due) << c.limit << " at " << c.at;
    EXPECT_NEAR(timer->t, c.left, 1e-6) << c.limit << " at " << c.at;
  }
}

TEST(Pacing, LongRunRateIsTheLimit) {
  // Passes every 1.3 ms for 60 s: the kept remainders add up to the rate.
  LimiterApp app;
  auto* timer = new HandTimer;
  app.m_pLimiterTimer = timer;
  app.m_fFPSLimit = 25;
  int frames = 0;
  for (int pass = 0; pass < 60000 / 1.3; ++pass) {
    timer->t += 0.0013;
    frames += app.IsFrameDue() ? 1 : 0;
  }
  EXPECT_NEAR(frames, 60 * 25, 1);
}

TEST(Pacing, RefreshRateChoosesTheLimit) {
  const struct {
    DWORD hz;
    float limit;
  } cases[] = {{60, 30}, {50, 25}, {75, 25}, {100, 25}, {0, 25}, {59, 30}, {144, 30}, {120, 30}};
  for (const auto& c : cases) EXPECT_EQ(CD3DApplication::FpsLimitForRefreshRate(c.hz), c.limit) << c.hz;
}

TEST(Pacing, HeartbeatKinds) {
  using H = CD3DApplication;
  const struct {
    bool client;
    float t, last;
    H::HeartbeatKind kind;
  } cases[] = {
      {false, 5000, 0, H::HEARTBEAT_NONE},     {true, 300, 0, H::HEARTBEAT_NONE},
      {true, 301, 0, H::HEARTBEAT_KEEPALIVE},  {true, 1800, 0, H::HEARTBEAT_KEEPALIVE},
      {true, 1801, 0, H::HEARTBEAT_PAGEVIEW},  {true, 2000, 1900, H::HEARTBEAT_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(H::HeartbeatDue(c.client, c.t, c.last), c.kind) << c.t << " " << c.last;

  // Twenty minutes: a keep-alive about every 300 s and no full page view,
  // since each heartbeat restarts the measure.
  float last = 0;
  int keepAlive = 0, pageViews = 0;
  for (float t = 0; t <= 1200; t += 0.5f) {
    H::HeartbeatKind k = H::HeartbeatDue(true, t, last);
    keepAlive += k == H::HEARTBEAT_KEEPALIVE;
    pageViews += k == H::HEARTBEAT_PAGEVIEW;
    if (k != H::HEARTBEAT_NONE) last = t;
  }
  EXPECT_EQ(keepAlive, 3);
  EXPECT_EQ(pageViews, 0);
}

namespace {

// Scripts the limiter's answers and records how many frames had been
// rendered at each question.
struct AheadApp : CD3DApplication {
  AheadApp() : CD3DApplication("") {}
  HRESULT FrameMove() override {
    ++renders;
    return 0;
  }
  bool IsFrameDue() override {
    rendersAtQuestion.push_back(renders);
    bool due = next < script.size() && script[next];
    if (++next >= script.size()) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    return due;
  }
  std::vector<bool> script;
  size_t next = 0;
  int renders = 0;
  std::vector<int> rendersAtQuestion;
};

}  // namespace

TEST(Pacing, RendersAheadOfPresentationByExactlyOneFrame) {
  AheadApp app;
  app.script = {false, false, true, true, false, true};
  ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
  EXPECT_TRUE(app.m_bFirstFrame);
  EXPECT_EQ(app.Run(), 0);
  // A frame is rendered on the first pass and after every present, never
  // while the previous one still waits.
  EXPECT_EQ(app.rendersAtQuestion, (std::vector<int>{1, 1, 1, 2, 3, 3}));
  EXPECT_FALSE(app.m_bFirstFrame);
  EXPECT_FALSE(IsWindow(app.m_hWnd)) << "WM_CLOSE cleaned up and destroyed the window";
  BOOL running = TRUE;
  SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_FALSE(running);
}
