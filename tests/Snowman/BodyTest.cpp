// The snowman's body on the fixture pack: clip timing from Head01's end, the
// frame during a walk cycle, clips outside the table, and a scene that lacks
// what he needs.
#include <gtest/gtest.h>

#include "Scene/Object.h"
#include "SnowmanBody.h"
#include "SnowmanWorld.h"

namespace {

using snowtest::World;

TEST(SnowmanBody, ClipDurationsFollowTheFrameLength) {
  World w(1);
  w.MakeSnowman();
  ASSERT_TRUE(w.snowman->IsReady());
  CSnowmanBody* body = w.snowman->GetBody();
  // Milliseconds per timeline frame: the end of Head01's animation is frame 265.
  const float frame = snowtest::kHeadEndMs / 265.0f;
  EXPECT_FLOAT_EQ(body->GetFrameLength(), frame);
  for (int c = 0; c < CSnowmanBody::kClipCount; ++c) {
    const CSnowmanBody::Clip& clip = CSnowmanBody::kClips[c];
    EXPECT_NEAR(body->GetClipDuration(c), (clip.lastFrame - clip.firstFrame) * frame / clip.speed / 1000.0f, 1e-4f) << c;
  }
  // Clip 1 by hand: its 20 frames at speed 0.5 last as long as 40 at full speed, divided by 1000
  // for seconds.
  EXPECT_NEAR(body->GetClipDuration(1), 20 * frame / 0.5f / 1000.0f, 1e-4f);
  // An index just past the table or below it gives a duration of 0.
  EXPECT_EQ(body->GetClipDuration(16), 0.0f);
  EXPECT_EQ(body->GetClipDuration(-1), 0.0f);
}

TEST(SnowmanBody, FrameRisesThroughTheWalkCycleAndStartsAgain) {
  World w(1);
  w.MakeSnowman();
  CSnowmanBody* body = w.snowman->GetBody();
  body->PlayClip(1, 2);
  std::vector<float> frames;
  // The first tick comes before the first reading, and the limit of 200 ends the loop if the clip
  // never finishes.
  for (w.Tick(); !body->IsClipFinished() && frames.size() < 200; w.Tick()) frames.push_back(body->GetFrame());
  ASSERT_FALSE(frames.empty());
  const int perCycle = static_cast<int>(body->GetClipDuration(1) / snowtest::kStep);
  int falls = 0;
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_GE(frames[i], 2.0f - 0.05f);  // the start is truncated to whole ms
    EXPECT_LE(frames[i], 22.0f + 1e-3f);
    if (frames[i + 1] < frames[i]) ++falls;
  }
  EXPECT_EQ(falls, 1);  // once back to 2, at the second cycle
  // perCycle is cut to whole frames, so two cycles may differ from the count by a frame or two.
  EXPECT_NEAR(static_cast<int>(frames.size()), 2 * perCycle, 2);
}

TEST(SnowmanBody, ClipOutsideTheTablePlaysNothingAndIsFinished) {
  World w(1);
  w.MakeSnowman();
  CSnowmanBody* body = w.snowman->GetBody();
  for (int clip : {16, 99, -1}) {
    body->PlayClip(clip, 1);
    // The number asked for is still reported, although no animation starts and the clip counts as
    // finished at once.
    EXPECT_EQ(body->GetClip(), clip);
    EXPECT_TRUE(body->IsClipFinished());
    EXPECT_FALSE(w.Find("Dummy_snowman01")->IsAnimating());
    EXPECT_EQ(body->GetFrame(), 0.0f);
  }
}

TEST(SnowmanBody, MissingObjectsOrNoTimelineLeaveHimStill) {
  struct Case {
    const char* skip;
    int headEnd;
    const char* log;
  };
  // Each row breaks one thing: three leave out an object, and the last gives Head01 an end of 0,
  // from which no frame length can be had.
  const Case cases[] = {
      {"Botinok02", snowtest::kHeadEndMs, "Snowman object not found: Botinok02"},
      {"Point_gramo", snowtest::kHeadEndMs, "Snowman object not found: Point_gramo"},
      {"Electrobox04", snowtest::kHeadEndMs, "Snowman object not found: Electrobox04"},
      {"", 0, "\"Head01\" has no animation length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // Declared before the world that is given its address, so the pack outlives it.
    const qmtest::ScenePackBuilder pack = snowtest::MakePack(c.skip, c.headEnd);
    World w(1, &pack);
    const D3DXMATRIX before = w.Root();
    w.MakeSnowman();
    EXPECT_FALSE(w.snowman->IsReady());
    EXPECT_NE(w.NewLog().find(c.log), std::string::npos) << w.NewLog();
    // A snowman that is not ready must still accept being run: the root stays put and no particles
    // appear.
    w.Run(5.0f);
    EXPECT_EQ(w.Root(), before);
    EXPECT_TRUE(w.particles.empty());
    // No result to check; the call only has to return for a snowman without his objects.
    w.snowman->SetVolume(50);
  }
}

}  // namespace
