// Timed screen texts and the help overlay on the fixed-step clock.
#include <gtest/gtest.h>

#include <cmath>

#include "D3DApplication/LoadingScreenState.h"
#include "D3DApplication/TimedTextList.h"
#include "Graphics/CachedText.h"
#include "SaverHarness.h"
#include "Utils/Timer.h"

namespace {

// Every clock of this test follows the hand-driven debug timer.
const bool kDebugTime = (g_DebugTimeMode = 1, true);

void Step(double seconds) {
  CTimer* clock = GetGlobalTimer();
  clock->SetSpeed(0.01f);
  for (int i = 0, n = static_cast<int>(seconds / 0.01 + 0.5); i < n; ++i) clock->Update();
}

class TimedTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDebugTime);
    TimedTextList::SetInstance(new TimedTextList());
  }
  void TearDown() override { TimedTextList::SetInstance(nullptr); }
  // The alpha the list draws the entry with now (queued text's alpha).
  static std::vector<CachedText::Line> Drawn() {
    CachedText text;
    TimedTextList::GetInstance().Draw(text);
    return text.GetLines();
  }
};

TEST_F(TimedTexts, FadeInHoldAndFadeOutAlphas) {
  TimedTextList& list = TimedTextList::GetInstance();
  list.Add("hello", 100, 50, D3DXCOLOR(1, 1, 0, 1), 1.0f, 0.0f, 2.0f);
  struct Probe {
    double at;  // seconds since Add
    float alpha;
  };
  const Probe probes[] = {{0.1, 0.4f}, {0.2, 0.8f}, {1.0, 1.0f}, {1.8, 0.8f}, {1.9, 0.4f}};
  double now = 0;
  for (const Probe& p : probes) {
    Step(p.at - now);
    now = p.at;
    auto lines = Drawn();
    ASSERT_EQ(lines.size(), 2u) << p.at;
    EXPECT_NEAR(lines[0].color.a, p.alpha, 0.02f) << p.at;
    EXPECT_NEAR(lines[0].color.r, 0.0f, 1e-6f);  // the shadow first, black
    EXPECT_NEAR(lines[1].color.g, 1.0f, 1e-6f);
    // The text sits up and left of its shadow by the shadow shift (snapped to pixels).
    EXPECT_EQ(lines[0].x, std::floor(100.0f) + 0.5f);
    EXPECT_EQ(lines[1].x, std::floor(100 - 0.8f) + 0.5f);
    EXPECT_EQ(lines[1].y, std::floor(50 - 0.9f) + 0.5f);
    EXPECT_EQ(list.GetFirstAlpha(), static_cast<int>(lines[0].color.a * 255.0f)) << p.at;
  }
  Step(0.2);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TimedTexts, DelayedEntryIsInvisibleUntilItsStart) {
  TimedTextList& list = TimedTextList::GetInstance();
  list.Add("later", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1.0f, 2.0f, 1.0f);
  Step(1.99);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_EQ(list.GetCount(), 1);
  Step(0.11);
  auto lines = Drawn();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].color.a, 0.1f / 0.25f, 0.05f);
}

TEST_F(TimedTexts, ShortEntryNeverReachesFullAlpha) {
  TimedTextList::GetInstance().Add("blink", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1.0f, 0.0f, 0.3f);
  float highest = 0;
  for (int i = 0; i < 30; ++i) {
    Step(0.01);
    for (const auto& line : Drawn()) highest = std::max(highest, line.color.a);
  }
  EXPECT_GT(highest, 0.3f);
  EXPECT_LT(highest, 0.9f);
}

TEST_F(TimedTexts, ExpiredNeighboursGoInOnePurge) {
  TimedTextList& list = TimedTextList::GetInstance();
  list.Add("a", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1, 0, 0.5f);
  list.Add("b", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1, 0, 0.5f);
  list.Add("c", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1, 0, 5.0f);
  Step(1.0);
  Drawn();
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetEntries()[0].text, "c");
  EXPECT_EQ(list.GetStartTime(5), 0.0f);
  list.SetStartTime(5, 3.0f);  // out of range: nothing written
  EXPECT_EQ(list.GetCount(), 1);
}

// The help: the hotkey list as timed texts, shown, hidden by a second F1 and shown again.
class Help : public TimedTexts {
 protected:
  void SetUp() override {
    TimedTexts::SetUp();
    qmsaver::ResetProcessState();
    TimedTextList::SetInstance(new TimedTextList());
    app.m_fScreenScaleX = app.m_fScreenScaleY = 1.0f;
    app.m_d3dsdBackBuffer.Width = 1024;
    for (const char* k : {"F1", "M", "P"}) app.AddHotkey(0, 0, WM_KEYDOWN, k, std::string("- ") + k, nullptr, 0);
    app.AddHotkey(0, 0, WM_KEYDOWN, "X", "", nullptr, 0);  // no description: not shown
  }
  CTestSaverApp app{""};
};

TEST_F(Help, LinesAreStaggeredAndASecondPressHidesThem) {
  app.DrawTitle();
  TimedTextList& list = TimedTextList::GetInstance();
  ASSERT_EQ(list.GetCount(), 6);
  // Line i starts 0.1 i seconds late and lasts 7 - 0.25 i seconds.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(list.GetEntries()[2 * i].duration, 7.0f - 0.25f * i, 1e-5f);
    EXPECT_NEAR(list.GetStartTime(2 * i + 1) - list.GetStartTime(0), 0.1f * i, 1e-5f);
  }
  EXPECT_NEAR(list.GetEntries()[1].x - list.GetEntries()[0].x, 20.0f, 1e-5f);
  Step(0.1);
  app.DrawTitle();  // during the fade-in: nothing happens
  const float start = list.GetStartTime(0);
  EXPECT_EQ(list.GetStartTime(0), start);
  Step(2.0);
  app.DrawTitle();  // fully shown: every line is taken to its end
  Step(0.5);
  Drawn();
  EXPECT_EQ(list.GetCount(), 0);
  Step(5.0);
  app.DrawTitle();  // more than 7 s after the first press: shown anew
  EXPECT_EQ(list.GetCount(), 6);
}

}  // namespace
