// The mesh-frame search: the frame pair and fraction around a track time,
// the first guess from evenly spaced frames, repeats and static objects.
#include <gtest/gtest.h>

#include "Scene/GeomObject.h"
#include "Utils/Timer.h"

namespace {

struct Result {
  int frame;
  float fraction;
  float track;
};

// The animation stands still (speed 0) at `timerTime` into a pass that
// starts at `start` and lasts `duration`.
Result At(std::vector<float> times, float start, float duration, float timerTime, int repeat = -1,
          bool rewind = false) {
  MeshAnimation a;
  for (float t : times) a.AddFrameTime(t);
  a.Play(start, start + duration, timerTime, 0.0f, repeat, rewind);
  Result r{-7, -7, -7};
  a.Evaluate(&r.frame, &r.fraction, &r.track);
  return r;
}

TEST(MeshFrames, TheFramesAroundTheTrackTimeAndTheFraction) {
  struct Case {
    std::vector<float> times;
    float start, duration, timer;
    int frame;
    float fraction;
  } cases[] = {
      {{0, 1, 2}, 0, 2, 1.5f, 1, 0.5f},           // between the second and third frame
      {{0, 1, 2}, 0.5f, 2, 1.5f, 1, 1.0f},        // exactly on the last frame time
      {{0, 1, 2}, 0, 2, 0.25f, 0, 0.25f},
      {{1, 2, 3}, 0, 2, 0.5f, 0, 0.0f},           // before the first frame time
      {{0, 1.8f, 2}, 0, 2, 1.0f, 0, 1 / 1.8f},    // first guess 1, the search moves down
      {{0, 0.2f, 2}, 0, 2, 1.0f, 1, 0.8f / 1.8f}, // first guess 1 holds
      {{0, 0.1f, 0.2f, 2}, 0, 2, 1.5f, 2, 1.3f / 1.8f},  // guess 2 of 3
  };
  for (const Case& c : cases) {
    Result r = At(c.times, c.start, c.duration, c.timer);
    EXPECT_EQ(r.frame, c.frame) << c.timer;
    EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.timer;
  }
}

TEST(MeshFrames, ALimitedRepeatStopsOnItsLastFrameOrRewinds) {
  MeshAnimation a;
  for (float t : {0.0f, 1.0f, 2.0f}) a.AddFrameTime(t);
  a.Play(0, 2, 2.5f, 0.0f, 1, false);
  int frame = -1;
  float fraction = -1, track = -1;
  a.Evaluate(&frame, &fraction, &track);
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_FLOAT_EQ(track, 2.0f);
  EXPECT_EQ(frame, 1);
  EXPECT_FLOAT_EQ(fraction, 1.0f);
  a.Play(0, 2, 2.5f, 0.0f, 1, true);
  a.Evaluate(&frame, &fraction, &track);
  EXPECT_FLOAT_EQ(track, 0.0f);
  EXPECT_EQ(frame, 0);
  // Not playing: index 0, the other outputs untouched.
  fraction = -3;
  a.Evaluate(&frame, &fraction, &track);
  EXPECT_EQ(frame, 0);
  EXPECT_EQ(fraction, -3);
}

TEST(MeshFrames, PlayNeedsTwoFrameTimesAndARange) {
  GeomObject g("Flag");
  g.PlayMeshAnimation(0, 1000, 0, 1, -1, false);
  EXPECT_FALSE(g.IsMeshAnimationPlaying());  // no frame times
  g.GetMeshAnimation().AddFrameTime(0);
  g.GetMeshAnimation().AddFrameTime(1);
  g.PlayMeshAnimation(1000, 1000, 0, 1, -1, false);
  EXPECT_FALSE(g.IsMeshAnimationPlaying());  // start >= end
  g.PlayMeshAnimation(0, 1000, 250, 1, -1, false);
  EXPECT_TRUE(g.IsMeshAnimationPlaying());
  EXPECT_EQ(g.GetFirstMeshFrameTime(), 0);
  EXPECT_EQ(g.GetLastMeshFrameTime(), 1000);
}

TEST(MeshFrames, EventsFireWhenTheTrackPassesThemAndStaticObjectsStandStill) {
  EnableDebugTime();
  CTimer* clock = GetGlobalTimer();
  clock->SetTime(0);
  clock->SetSpeed(0.25f);
  GeomObject g("Flag");
  for (float t : {0.0f, 1.0f, 2.0f}) g.GetMeshAnimation().AddFrameTime(t);
  std::vector<float> fired;
  g.AddMeshAnimationEvent(0.6f, [&](int32_t value, Object* o, float track) {
    EXPECT_EQ(value, 7);
    EXPECT_EQ(o, &g);
    fired.push_back(track);
  }, 7);
  g.PlayMeshAnimation(0, 2000, 0, 1, -1, false);
  for (int i = 0; i < 4; ++i) {
    clock->Update();
    g.AnimateMesh();
  }
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_FLOAT_EQ(fired[0], 0.75f);
  g.SetStatic(true);
  clock->Update();
  g.AnimateMesh();  // static: no step, no event
  EXPECT_EQ(fired.size(), 1u);
}

}  // namespace
