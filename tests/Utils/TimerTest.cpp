/*
 * Checks the timers against clocks the tests can predict. The debug timers advance by a fixed step
 * on Update, and the real timer reads a raw clock set by hand. The local timers scale the time of
 * a parent, so parent updates drive them. The multimedia timer runs on real time and is held only
 * to bounds.
 */
#include "Utils/Timer.h"

#include <gtest/gtest.h>

namespace {

// A raw clock the test moves by hand.
struct FakeClock : CTimer {
  // Static, so a test can set the raw time before the timer that derives from this clock is
  // constructed.
  static inline double now = 0.0;
  double GetTime() override { return now; }
};

}  // namespace

TEST(DebugTimer, FixedStepsSumInDoublePrecision) {
  CGlobalDebugTimer t;
  for (int i = 0; i < 100; ++i) t.Update();
  // The step is the float 0.01f, 0.00999999977648 as a double, so 100 steps end just short of 1.
  EXPECT_DOUBLE_EQ(t.GetTime(), 0.9999999776482582);
  EXPECT_EQ(t.GetDelta(), static_cast<double>(0.01f));
  EXPECT_EQ(t.GetAverageDelta(), 0.0);
  t.Pause();
  t.Update();
  t.Resume();
  // The Update between Pause and Resume still counts as one step here.
  EXPECT_DOUBLE_EQ(t.GetTime(), 0.9999999776482582 + static_cast<double>(0.01f));
  t.SetSpeed(0.04f);
  EXPECT_EQ(t.GetDelta(), static_cast<double>(0.04f));
}

TEST(DebugTimer, GlobalClockDrivesCalendarReplacements) {
  ASSERT_EQ(IsDebugTime(), 0);
  EnableDebugTime();
  CTimer* clock = GetGlobalTimer();
  ASSERT_NE(dynamic_cast<CGlobalDebugTimer*>(clock), nullptr);
  clock->SetTime(0.0f);
  SYSTEMTIME st;
  DebugGetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2022);
  EXPECT_EQ(st.wMonth, 8);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMinute, 35);
  EXPECT_EQ(st.wSecond, 25);
  EXPECT_EQ(st.wMilliseconds, 0);
  clock->Update();
  DebugGetLocalTime(&st);
  EXPECT_EQ(st.wSecond, 25);
  // One step is 9.9999998 ms. The calendar rounds it to 10, while the counters further down
  // truncate.
  EXPECT_EQ(st.wMilliseconds, 10);
  for (int i = 1; i < 100; ++i) clock->Update();
  DebugGetLocalTime(&st);
  EXPECT_EQ(st.wSecond, 26);
  EXPECT_EQ(st.wMilliseconds, 0);
  LARGE_INTEGER c, f;
  DebugQueryPerformanceFrequency(&f);
  DebugQueryPerformanceCounter(&c);
  EXPECT_EQ(f.QuadPart, 1000);
  EXPECT_EQ(c.QuadPart, 999);  // 0.99999997... s truncated to milliseconds
  EXPECT_EQ(DebugTimeGetTime(), 999u);
  clock->SetTime(0.0f);
}

TEST(RealTimer, PauseAndResumeMoveTheAverageBaseNotTheTime) {
  FakeClock::now = 10.0;
  CGlobalRealTimer<FakeClock> t;
  t.SetTime(0.0f);
  EXPECT_EQ(t.GetAverageDelta(), 0.0);
  FakeClock::now = 11.0;
  t.Update();
  FakeClock::now = 12.0;
  t.Update();
  EXPECT_DOUBLE_EQ(t.GetTime(), 2.0);
  EXPECT_DOUBLE_EQ(t.GetAverageDelta(), 1.0);
  t.Pause();
  EXPECT_EQ(t.GetDelta(), 0.0);
  FakeClock::now = 17.0;
  t.Update();  // ignored while paused
  t.Resume();
  EXPECT_DOUBLE_EQ(t.GetTime(), 2.0);
  EXPECT_EQ(t.m_Count, 2u);
  // The pause from 12 to 17 goes into the base, so the average leaves those 5 s out.
  EXPECT_DOUBLE_EQ(t.m_Base, 5.0);
  FakeClock::now = 17.5;
  t.Update();
  EXPECT_DOUBLE_EQ(t.GetDelta(), 0.5);
  EXPECT_DOUBLE_EQ(t.GetTime(), 2.5);
  t.SetSpeed(2.0f);
  FakeClock::now = 18.5;
  t.Update();
  EXPECT_DOUBLE_EQ(t.GetDelta(), 2.0);
}

TEST(LocalTimer, FollowsParentAtItsOwnSpeed) {
  CGlobalDebugTimer parent;
  parent.SetSpeed(0.5f);
  CLocalTimer local(&parent, 2.0f, 0.0f);
  parent.Update();
  EXPECT_DOUBLE_EQ(local.GetTime(), 1.0);
  local.SetSpeed(0.5f);  // the time reached so far stays
  EXPECT_DOUBLE_EQ(local.GetTime(), 1.0);
  parent.Update();
  // 1.0 kept from before plus 0.5 of parent time at speed 0.5.
  EXPECT_DOUBLE_EQ(local.GetTime(), 1.25);
  EXPECT_DOUBLE_EQ(local.GetDelta(), 0.25);

  CAdjustableLocalTimer adj(&parent);
  parent.Update();
  adj.SetSpeed(3.0f);  // the unread span counts at the new speed
  EXPECT_DOUBLE_EQ(adj.GetTime(), 1.5);
  adj.AddTime(10.0f);
  EXPECT_DOUBLE_EQ(adj.GetTime(), 11.5);
}

TEST(MultimediaTimer, SpeedRebasesWithoutJump) {
  CMultimediaTimer t;
  t.SetTime(5.0f);
  double before = t.GetTime();
  t.SetSpeed(2.0f);
  EXPECT_GE(t.GetTime(), before);
  // Scaling the whole elapsed time by 2 would give about 10 instead of 5.
  EXPECT_LT(t.GetTime(), before + 1.0);
}
