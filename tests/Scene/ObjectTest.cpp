// Objects without drawing: the keyframe grid, playback (events, repeat,
// rewind, the end clamp, blending), the hierarchy, static objects, pending
// modifiers and the billboard modes.
#include <gtest/gtest.h>

#include <cmath>

#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Scene/ObjectModifier.h"
#include "Scene/Scene.pb.h"
#include "SceneHarness.h"
#include "Utils/Timer.h"

using qmtest::ScenePackBuilder;

namespace {

// A record with one frame per (time, x translation) pair.
ScenePack::ObjectProperties Record(const std::vector<std::pair<int, float>>& frames, int endMs) {
  ScenePack::ObjectProperties r;
  r.set_name("Obj");
  for (auto [t, x] : frames) ScenePackBuilder::AddKeyframe(&r, t, qmtest::Translation(x, 0, 0));
  // The end time is set apart from the keys, so a test can let the track run far past its last
  // key.
  ScenePackBuilder::SetAnimationRange(&r, 0, endMs);
  return r;
}

class ObjectTest : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  // Advances the debug clock by `seconds` and runs the transform.
  void Step(Object& o, float seconds) {
    // The speed is the length of the next update, so each call can pick its own step. With an
    // identity parent the world matrix depends on the object alone.
    CTimer* clock = GetGlobalTimer();
    clock->SetSpeed(seconds);
    clock->Update();
    o.UpdateTransform(identity);
  }
  D3DXMATRIX identity = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
};

TEST_F(ObjectTest, FramesOnThe33MillisecondGrid) {
  Object o(Record({{0, 0}, {33, 1}, {67, 2}, {100, 3}}, 100));
  // The interval is 33.33 ms rather than the 33 ms between the first keys, so rounded times still
  // land on whole samples: 67 ms is sample 2 and 100 ms is sample 3.
  EXPECT_FLOAT_EQ(o.GetSampleInterval(), 33.333332f);
  // The table maps a sample index to a key index. Here each sample has its own key, so the two are
  // equal.
  EXPECT_EQ(o.GetFrameTable(), (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(o.GetKeyframeCount(), 4);
  EXPECT_FLOAT_EQ(o.GetKeyframeTime(0), 0.0f);
  EXPECT_FLOAT_EQ(o.GetKeyframeTime(1), 0.033f);
  EXPECT_FLOAT_EQ(o.GetKeyframeTime(2), 0.067f);
  EXPECT_FLOAT_EQ(o.GetKeyframeTime(3), 0.1f);
  // A gap of 100 ms on that grid fills three samples.
  Object gap(Record({{0, 0}, {33, 1}, {133, 2}}, 133));
  // 133 ms is sample 4, so the table has five entries; samples 1 to 3 hold key 1 until key 2 takes
  // over.
  EXPECT_EQ(gap.GetFrameTable(), (std::vector<int32_t>{0, 1, 1, 1, 2}));
}

TEST_F(ObjectTest, TwoKeysAverageHalfWay) {
  ScenePack::ObjectProperties r;
  r.set_name("Obj");
  ScenePackBuilder::AddKeyframe(&r, 0, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 6, 0, 10, 20, 30, 1});
  ScenePackBuilder::AddKeyframe(&r, 1000, {0, 2, 0, 0, 4, 0, 0, 0, 0, 0, 2, 0, 30, 40, 50, 1});
  ScenePackBuilder::SetAnimationRange(&r, 0, 1000);
  Object o(r);
  EXPECT_FLOAT_EQ(o.GetSampleInterval(), 1000.0f);
  EXPECT_EQ(o.GetFrameTable().size(), 2u);
  // The range is in milliseconds. A repeat count of -1 keeps the track looping, and 1 plays it
  // once.
  o.PlayAnimation(0, 1000, 1.0f, -1, false, false, 0.0f);
  Step(o, 0.5f);
  const D3DXMATRIX& a = o.GetKeyframe(0);
  const D3DXMATRIX& b = o.GetKeyframe(1);
  // The blend works on each matrix element by itself, without splitting off rotation or scale. The
  // expected value comes from the keys as the object stores them; for the x translation, 10 and 30
  // average to 20.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ((&o.m_LocalMatrix._11)[i], ((&a._11)[i] + (&b._11)[i]) / 2) << i;
}

TEST_F(ObjectTest, RepeatOnceHoldsTheEndOrRewinds) {
  for (bool rewind : {false, true}) {
    SCOPED_TRACE(rewind);
    Object o(Record({{0, 0}, {1000, 10}}, 1000));
    o.PlayAnimation(0, 1000, 1.0f, 1, false, rewind, 0.0f);
    // Two steps of 0.6 s make 1.2 s on a track of 1 s, so the second one crosses the end. The
    // object then stops and shows the last key at 10, or the first at 0 when it rewinds.
    Step(o, 0.6f);
    EXPECT_TRUE(o.IsAnimating());
    Step(o, 0.6f);
    EXPECT_FALSE(o.IsAnimating());
    EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, rewind ? 0.0f : 10.0f);
  }
}

TEST_F(ObjectTest, EventsFireWhenTheTrackPassesThem) {
  Object o(Record({{0, 0}, {1000, 10}}, 1000));
  std::vector<std::pair<int, float>> fired;
  // Only the event's value is kept; the second member of the pair is a filler. The list is
  // captured by reference, so it must outlive the playback.
  auto record = [&](int32_t value, Object*, float) { fired.emplace_back(value, 0.0f); };
  o.AddAnimationEvent(0.0f, record, 1);  // at the start: not on the first pass
  o.AddAnimationEvent(0.5f, record, 2);
  o.PlayAnimation(0, 1000, 1.0f, -1, false, false, 0.0f);
  // The steps put the track at 0.3, 0.6, 0.9 and then 1.2, which wraps to 0.2. Event 2 at 0.5
  // fires in the second step alone, and event 1 at 0 waits for the wrap.
  Step(o, 0.3f);
  EXPECT_TRUE(fired.empty());
  Step(o, 0.3f);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].first, 2);
  Step(o, 0.3f);
  EXPECT_EQ(fired.size(), 1u);
  Step(o, 0.3f);  // wraps: the start event fires
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].first, 1);
}

TEST_F(ObjectTest, SamplingPastTheFrameTableHoldsTheLastKey) {
  // Two keys on the 33 ms grid but an end time far beyond them: the sample
  // index of a late track time lies past the table and is clamped.
  Object o(Record({{0, 0}, {33, 7}}, 1000));
  ASSERT_EQ(o.GetFrameTable().size(), 2u);
  o.PlayAnimation(0, 1000, 1.0f, -1, false, false, 0.0f);
  // Half a second is about sample 15, while the table has two entries. Without the clamp the
  // lookup would read past its end.
  Step(o, 0.5f);
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, 7.0f);
  // At or past the end time the last key shows too.
  Step(o, 0.49999f);
  // The track is now at 0.99999 s, just short of the end, so it has not wrapped to the first key.
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, 7.0f);
}

TEST_F(ObjectTest, EqualKeyTimesGiveFiniteMatrices) {
  // The three sets have equal times at the start, equal times at the end, and times out of order.
  // A blend divided by a zero gap would give infinity or NaN.
  for (auto frames : {std::vector<std::pair<int, float>>{{0, 0}, {0, 5}, {100, 10}},
                      std::vector<std::pair<int, float>>{{0, 0}, {100, 5}, {100, 10}},
                      std::vector<std::pair<int, float>>{{100, 0}, {0, 5}, {50, 10}}}) {
    Object o(Record(frames, 100));
    o.PlayAnimation(0, 100, 1.0f, -1, false, false, 0.0f);
    // Twelve steps of 9 ms make 108 ms, so the run covers the whole 100 ms track and its wrap.
    for (int i = 0; i < 12; ++i) {
      Step(o, 0.009f);
      for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite((&o.m_LocalMatrix._11)[k]));
    }
  }
}

TEST_F(ObjectTest, KeyTimesThatNeedAHugeTableLeaveTheObjectStill) {
  Object o(Record({{0, 0}, {1, 5}, {2147483000, 10}}, 100));
  // A gap of 1 ms next to one of about 2147483000 ms would need an enormous table. The object logs
  // the error and goes without animation instead of allocating it.
  EXPECT_NE(NewLog().find("ERROR: Object Obj: keyframe times need"), std::string::npos);
  EXPECT_FALSE(o.HasAnimation());
  EXPECT_LE(o.GetFrameTable().size(), 1u);
  // Wild gaps that cancel out keep a small table and stay in it.
  Object wild(Record({{0, 0}, {2000000000, 5}, {-2000000000, 10}, {40, 2}}, 100));
  o.PlayAnimation(0, 100, 1.0f, -1, false, false, 0.0f);
  wild.PlayAnimation(0, 100, 1.0f, -1, false, false, 0.0f);
  // The gaps of the second object are 2000000000, -4000000000 and 2000000040 ms; the middle one
  // doesn't fit in 32 bits, but the sum is only 40. Five steps of 21 ms reach 105 ms and so pass
  // the end once.
  for (int i = 0; i < 5; ++i) {
    Step(wild, 0.021f);
    for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite((&wild.m_LocalMatrix._11)[k]));
  }
}

TEST_F(ObjectTest, ARecordWithoutFramesIsIdentityWithoutAnimation) {
  ScenePack::ObjectProperties r;
  r.set_name("Still");
  Object o(r);
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._11, 1.0f);
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, 0.0f);
  EXPECT_FALSE(o.HasAnimation());
  // Playing an object without keys is allowed and starts nothing. A first matrix frame still
  // exists and holds the identity.
  o.PlayAnimation(0, 100, 1.0f, -1, false, false, 0.0f);
  EXPECT_FALSE(o.IsAnimating());
  Step(o, 0.05f);
  EXPECT_EQ(o.GetFirstMatrixFrame()->matrix, identity);
}

TEST_F(ObjectTest, BlendingRunsFromTheCurrentPoseTowardTheNextKey) {
  Object o(Record({{0, 0}, {1000, 10}}, 1000));
  o.SetLocalPosition(-20, 0, 0);
  // The last argument is the blend time in seconds. Half of it has passed after 0.25 s, which
  // gives -20 + 0.5 * 30 = -5; the target is the second key at 10, not the first at 0.
  o.PlayAnimationBlended(0, 1000, 1.0f, -1, false, false, 0.0f, 0.5f);
  Step(o, 0.25f);
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, -5.0f);  // half way from −20 to 10
  Step(o, 0.5f);                                // the blend is over; 0.25 s into the track
  // Of the 0.75 s in total the blend took 0.5 s. The track itself starts from 0 after that, so
  // 0.25 s gives 2.5.
  EXPECT_NEAR(o.m_LocalMatrix._41, 2.5f, 1e-4);
}

TEST_F(ObjectTest, ReversedKeysRunBackward) {
  Object o(Record({{0, 0}, {1000, 10}}, 1000));
  o.SetReversed(true);
  EXPECT_TRUE(o.IsReversed());
  // Reversing swaps the matrices but leaves the key times rising. Playback still runs forward and
  // goes from 10 down to 0: 7.5 after a quarter of the track.
  EXPECT_FLOAT_EQ(o.GetKeyframe(0)._41, 10.0f);
  EXPECT_FLOAT_EQ(o.GetKeyframeTime(1), 1.0f);
  o.PlayAnimation(0, 1000, 1.0f, -1, false, false, 0.0f);
  Step(o, 0.25f);
  EXPECT_FLOAT_EQ(o.m_LocalMatrix._41, 7.5f);
}

TEST_F(ObjectTest, AStaticObjectIsFrozenUntilInvalidated) {
  Object parent("Parent"), child("Child");
  parent.AddChild(&child);
  child.SetLocalPosition(1, 0, 0);
  // Writes the parent's world matrix directly; UpdateTree carries it down to the child, whose
  // local (1, 0, 0) becomes (1, 5, 0).
  parent.m_WorldMatrix._42 = 5;
  parent.UpdateTree();
  EXPECT_FLOAT_EQ(child.GetWorldPosition()[1], 5);
  child.SetStatic(true);
  parent.m_WorldMatrix._42 = 9;
  parent.UpdateTree();
  EXPECT_FLOAT_EQ(child.GetWorldPosition()[1], 5);
  // Invalidate clears the child's static flag, so the next UpdateTree picks up the 9 that the
  // frozen child had ignored.
  parent.Invalidate();
  EXPECT_FALSE(child.IsStatic());
  parent.UpdateTree();
  EXPECT_FLOAT_EQ(child.GetWorldPosition()[1], 9);
  EXPECT_EQ(child.GetDistanceTo(1, 9, 0), 0.0f);
  // Removing a child that is not one changes nothing; a removed one keeps its parent's name.
  Object stranger("Stranger");
  parent.RemoveChild(&stranger);
  EXPECT_EQ(parent.GetChildCount(), 1);
  parent.RemoveChild(&child);
  EXPECT_EQ(parent.GetChildCount(), 0);
  EXPECT_EQ(child.GetParentName(), "Parent");
}

// Counts its calls and can add one other modifier from inside Apply, while the object is still
// going through its modifiers.
struct CountingModifier : ObjectModifier {
  int applied = 0;
  ObjectModifier* toAdd = nullptr;
  void Apply(Object* object) override {
    ++applied;
    // The exchange empties toAdd, so the second modifier is added once and not again on the next
    // pass.
    if (toAdd) object->AddPendingModifier(std::exchange(toAdd, nullptr));
  }
};

TEST_F(ObjectTest, APendingModifierRunsFromTheNextPass) {
  Object o("Obj");
  CountingModifier first, second;
  first.toAdd = &second;
  o.AddModifier(&first);
  o.UpdateTree();
  EXPECT_EQ(first.applied, 1);
  EXPECT_EQ(second.applied, 0);
  // The new modifier already counts after the first pass, although it has not run yet.
  EXPECT_EQ(o.GetModifierCount(), 2);
  o.UpdateTree();
  EXPECT_EQ(second.applied, 1);
  // Neither modifier sets a name, so both go by "Undefined", and index 0 finds the one added
  // first.
  EXPECT_EQ(o.FindModifier("Undefined", 0), &first);
  EXPECT_EQ(o.FindModifier("Nothing", 0), nullptr);
}

TEST_F(ObjectTest, SetMatrixInvalidatesTheSubtree) {
  Object parent("Parent"), child("Child");
  parent.AddChild(&child);
  child.SetStatic(true);
  D3DXMATRIX m = identity;
  m._43 = 3;
  parent.SetMatrix(m);
  EXPECT_EQ(parent.m_LocalMatrix._43, 3.0f);
  // The parent's SetMatrix must release the child as Invalidate does; a child left static would
  // keep a world matrix made from the old parent.
  EXPECT_FALSE(child.IsStatic());
}

// ---- Billboards ----

class Billboards : public ObjectTest {
 protected:
  void SetUp() override {
    ScenePack::Camera record;
    record.mutable_object()->set_name("Cam");
    // At (10, 0, 0) looking along −X with Z up.
    ScenePackBuilder::AddKeyframe(record.mutable_object(), 0, {0, -1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 10, 0, 0, 1});
    for (float v : ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f))
      record.mutable_projectionmatrix()->add_values(v);
    // The order matters: the transform sets the camera's world matrix, the view is built from it,
    // and only then is the camera handed to the billboards.
    camera = std::make_unique<Camera>(record);
    camera->UpdateTree();
    camera->UpdateTransform(identity);
    camera->UpdateView();
    SetBillboardCamera(camera.get());
  }
  // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
  // camera still exists.
  void TearDown() override { SetBillboardCamera(nullptr); }
  std::unique_ptr<Camera> camera;
};

TEST_F(Billboards, UprightTurnsAboutZToFaceTheCamera) {
  ScenePack::ObjectProperties r;
  r.set_name("bb_Tree");
  ScenePackBuilder::AddKeyframe(&r, 0, qmtest::Translation(0, 0, 2));
  Object o(r);
  o.SetBillboard(true);  // what the scene does for the prefix
  o.UpdateTransform(identity);
  // Local +Y points at the camera's projection, Z stays up.
  EXPECT_NEAR(o.m_WorldMatrix._21, 1.0f, 1e-5);
  // The object is at height 2 and the camera at height 0, but upright mode ignores that
  // difference. The direction in the ground plane is (1, 0), which is the matrix's second row.
  EXPECT_NEAR(o.m_WorldMatrix._22, 0.0f, 1e-5);
  EXPECT_NEAR(o.m_WorldMatrix._33, 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(o.m_WorldMatrix._43, 2.0f);
}

TEST_F(Billboards, FullyFacingKeepsPositionAndScale) {
  ScenePack::ObjectProperties r;
  r.set_name("bb2_Halo");
  ScenePackBuilder::AddKeyframe(&r, 0, qmtest::ScaleTranslation(2, 2, 2, 0, 0, 0));
  Object o(r);
  o.SetBillboard(true);
  // SetBillboard(true) alone gives the upright mode of the test above; this call switches to
  // turning about all axes.
  o.ClearUpright();
  o.UpdateTransform(identity);
  D3DXVECTOR3 y(o.m_WorldMatrix._21, o.m_WorldMatrix._22, o.m_WorldMatrix._23);
  // The camera lies along +X at the same height, so the unit direction (1, 0, 0) times the scale 2
  // gives 2 here and leaves Z pointing up with length 2.
  EXPECT_NEAR(y.x, 2.0f, 1e-4);  // toward the camera, scaled by 2
  EXPECT_NEAR(o.m_WorldMatrix._33, 2.0f, 1e-4);
  EXPECT_FLOAT_EQ(o.m_WorldMatrix._41, 0.0f);
}

TEST_F(Billboards, ScreenAlignedKeepsItsZAxis) {
  ScenePack::ObjectProperties r;
  r.set_name("bb3Sprite");
  ScenePackBuilder::AddKeyframe(&r, 0, qmtest::Translation(0, 0, 0));
  Object o(r);
  // No SetBillboard call is needed: the constructor alone has set this mode from the record.
  ASSERT_TRUE(o.IsScreenAligned());
  o.UpdateTransform(identity);
  EXPECT_NEAR(o.m_WorldMatrix._33, 1.0f, 1e-5);
  for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite((&o.m_WorldMatrix._11)[k]));
}

TEST_F(Billboards, WithoutACameraNothingTurns) {
  // Takes away the camera that SetUp registered. The parent is the identity, so an object that
  // doesn't turn has equal world and local matrices.
  SetBillboardCamera(nullptr);
  ScenePack::ObjectProperties r;
  r.set_name("bb_Tree");
  ScenePackBuilder::AddKeyframe(&r, 0, qmtest::Translation(1, 2, 3));
  Object o(r);
  o.SetBillboard(true);
  o.UpdateTransform(identity);
  EXPECT_EQ(o.m_WorldMatrix, o.m_LocalMatrix);
}

}  // namespace
