// Camera cuts: the candidate lists, the chooser's alternation, the
// switcher's periods, forced cameras and the fade, on the debug clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "CameraSwitcher.h"
#include "Scene/Object.h"
#include "Utils/Timer.h"

namespace {

// Owns the objects while the lists hold raw pointers, so it must outlive any list or chooser made
// from it. Names repeat between instances, hence the tests compare pointers.
struct Cameras {
  explicit Cameras(int n) {
    for (int i = 0; i < n; ++i) objects.push_back(std::make_unique<Object>("Camera" + std::to_string(i)));
  }
  CameraCandidateList List() const {
    CameraCandidateList l;
    for (const auto& o : objects) l.Add(o.get());
    return l;
  }
  std::vector<std::unique_ptr<Object>> objects;
};

void SetClock(double t) { GetGlobalTimer()->SetTime(static_cast<float>(t)); }

class CameraSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableDebugTime();
    // The timer is global, so without this a test would start at the time the previous one left
    // behind.
    SetClock(0);
  }
};

// Every candidate is shown once before any is shown twice, and the same one
// never comes twice in a row; a single camera repeats; none gives no pick.
TEST_F(CameraSwitcherTest, PickShowsAllBeforeRepeating) {
  struct Case {
    int count;
    unsigned seed;
  };
  for (const Case& c : {Case{4, 1}, Case{4, 77}, Case{7, 5}, Case{7, 1234}}) {
    srand(c.seed);
    Cameras cams(c.count);
    CameraCandidateList l = cams.List();
    // -1 is no valid index, so the first pick always passes. The value carries over between
    // rounds, which also forbids a repeat across the boundary of two rounds.
    int previous = -1;
    for (int round = 0; round < 3; ++round) {
      std::set<int> seen;
      for (int i = 0; i < c.count; ++i) {
        const int p = l.PickAndCount();
        ASSERT_GE(p, 0);
        ASSERT_LT(p, c.count);
        EXPECT_NE(p, previous) << "count " << c.count << " seed " << c.seed;
        seen.insert(p);
        previous = p;
      }
      // As many distinct picks as candidates in one round means that each came exactly once.
      EXPECT_EQ(static_cast<int>(seen.size()), c.count) << "round " << round;
    }
  }
  Cameras one(1);
  CameraCandidateList single = one.List();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(single.PickAndCount(), 0);
  CameraCandidateList none;
  EXPECT_EQ(none.Pick(), 0);  // the last pick of a fresh list, unchanged
  // Index 0 lies outside an empty list, and Get answers null for it.
  EXPECT_EQ(none.Get(none.Pick()), nullptr);
}

TEST_F(CameraSwitcherTest, ChooserAlternatesAnimatedAndStill) {
  srand(3);
  Cameras animated(4), still(7);
  CameraChooser chooser;
  chooser.Init(animated.List(), still.List());
  auto IsAnimated = [&](Object* o) {
    for (auto& a : animated.objects)
      if (a.get() == o) return true;
    return false;
  };
  for (int i = 0; i < 12; ++i) {
    Object* o = chooser.ChooseNext();
    ASSERT_NE(o, nullptr);
    // Calls 0, 2, 4 and so on draw from the animated list, the odd ones from the still list.
    EXPECT_EQ(IsAnimated(o), i % 2 == 0) << "call " << i;
  }
  // Without still cameras every call uses the animated list.
  CameraChooser onlyAnimated;
  onlyAnimated.Init(animated.List(), CameraCandidateList());
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsAnimated(onlyAnimated.ChooseNext()));
}

TEST_F(CameraSwitcherTest, HoldsEachCameraFifteenSeconds) {
  srand(9);
  Cameras animated(4), still(7);
  CCameraSwitcher s;
  s.GetChooser().Init(animated.List(), still.List());
  // The first Update already picks a camera, at time 0, without waiting for a period to pass.
  Object* first = s.Update();
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(s.GetPeriod(), 15.0f);
  SetClock(14.9);
  EXPECT_EQ(s.Update(), first);
  // The cut comes at exactly 15.0, and the time within the period starts again from 0.
  SetClock(15.0);
  Object* second = s.Update();
  EXPECT_NE(second, first);
  EXPECT_NEAR(s.GetTime(), 0.0, 1e-9);
}

TEST_F(CameraSwitcherTest, FadeAroundTheCut) {
  const double P = 15.0;
  struct Case {
    double t;
    float fade;
  };
  const float pi = 3.1415927f;
  // The fade is a raised sine, rising over the first second and falling over the last. At 0.5 the
  // sine is 0, giving 0.5; at 0.25 it is about -0.707, giving about 0.146.
  for (const Case& c : {Case{0.0, 0.0f}, Case{0.5, 0.5f}, Case{1.0, 1.0f}, Case{7.0, 1.0f}, Case{P - 0.5, 0.5f},
                        Case{0.25, (1.0f + std::sin(pi * 0.25f - pi / 2)) / 2}})
    EXPECT_NEAR(CCameraSwitcher::FadeAt(c.t, P), c.fade, 1e-6) << "t " << c.t;
}

TEST_F(CameraSwitcherTest, ForceCameraWithTimeLeftCutsAfterTheDelay) {
  srand(2);
  Cameras animated(4), still(7), forced(1);
  CCameraSwitcher s;
  s.GetChooser().Init(animated.List(), still.List());
  s.Update();
  SetClock(5.0);
  // Ten seconds remain, more than the delay of 2, so the running period is shortened to 5 + 2 = 7
  // and the forced camera then holds for its own 8.
  s.ForceCamera(2.0f, 8.0f, forced.objects[0].get());
  EXPECT_FLOAT_EQ(s.GetPeriod(), 7.0f);
  SetClock(6.9);
  EXPECT_NE(s.Update(), forced.objects[0].get());
  SetClock(7.0);
  EXPECT_EQ(s.Update(), forced.objects[0].get());
  EXPECT_FLOAT_EQ(s.GetPeriod(), 8.0f);
}

TEST_F(CameraSwitcherTest, ForceCameraInTheLastSecondComesAtTheScheduledCut) {
  srand(2);
  Cameras animated(4), still(7), forced(1);
  CCameraSwitcher s;
  s.GetChooser().Init(animated.List(), still.List());
  s.Update();
  SetClock(14.5);
  // Only half a second remains, less than the delay of 2. The running period stays 15, and the
  // delay is added to the forced camera's time instead: 2 + 8 = 10.
  s.ForceCamera(2.0f, 8.0f, forced.objects[0].get());
  EXPECT_FLOAT_EQ(s.GetPeriod(), 15.0f);
  EXPECT_FLOAT_EQ(s.GetNextPeriod(), 10.0f);
  SetClock(14.9);
  EXPECT_NE(s.Update(), forced.objects[0].get());
  SetClock(15.0);
  EXPECT_EQ(s.Update(), forced.objects[0].get());
  EXPECT_FLOAT_EQ(s.GetPeriod(), 10.0f);
}

// A camera the pack lacked enters the list as null and is never made current.
TEST_F(CameraSwitcherTest, NullCameraKeepsTheOldOne) {
  Cameras animated(1);
  CameraCandidateList still;
  still.Add(nullptr);
  CCameraSwitcher s;
  s.GetChooser().Init(animated.List(), still);
  Object* first = s.Update();
  ASSERT_EQ(first, animated.objects[0].get());
  SetClock(15.0);
  EXPECT_EQ(s.Update(), first);  // the still pick was null
  SetClock(30.0);
  // The animated list has a single camera, so a further pick can only give the same one or the
  // null again.
  EXPECT_EQ(s.Update(), first);
}

TEST_F(CameraSwitcherTest, UnknownSpeedReadsZero) {
  CCameraSwitcher s;
  s.SetCameraSpeed("Camera01", 0.05f);
  EXPECT_FLOAT_EQ(s.GetCameraSpeed("Camera01"), 0.05f);
  EXPECT_FLOAT_EQ(s.GetCameraSpeed("Nobody"), 0.0f);
  // Asking for an unknown name also enters it in the map, so a mere read makes the map grow.
  EXPECT_EQ(s.m_Speeds.count("Nobody"), 1u);
}

}  // namespace
