// The snowman's single 265-frame timeline: the key grid, the clip
// boundaries in the rest pose, the loops and the pictured event frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ScenePackFixture.h"

namespace {

using content::ScenePackFixture;
using content::Vec;

const ScenePackFixture& F() { return ScenePackFixture::Get(); }

// Everything under the root that carries keys.
std::vector<std::string> Rig() {
  std::vector<std::string> out;
  for (const std::string& n : F().ObjectNames()) {
    auto a = F().Ancestors(n);
    if (std::find(a.begin(), a.end(), "Dummy_snowman02") != a.end() && F().Props(n)->matrixframe_size() > 1) out.push_back(n);
  }
  return out;
}

float MaxDiff(const content::Matrix& a, const content::Matrix& b) {
  float d = 0;
  for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// A position in the snowman's root frame (his feet at the origin, +Y ahead).
Vec InRoot(const std::string& name, int frame, const Vec& local = {}) {
  content::Matrix w = F().Local(name, frame);
  auto chain = F().Ancestors(name);
  for (const std::string& a : chain) {
    if (a == "Dummy_snowman02") break;
    w = content::Multiply(w, F().Local(a, frame));
  }
  return content::Transform(w, local);
}

class SnowmanTimeline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(F().Loaded()); }
};

TEST_F(SnowmanTimeline, EveryRigObjectHasAKeyOnEveryFrame) {
  ASSERT_NE(F().Props("Head01"), nullptr);
  EXPECT_EQ(F().Props("Head01")->animtimeend(), 8833);
  auto rig = Rig();
  EXPECT_GE(rig.size(), 10u);
  for (const std::string& n : rig) {
    const auto* p = F().Props(n);
    ASSERT_EQ(p->matrixframe_size(), 266) << n;
    EXPECT_EQ(p->animtimestart(), 0) << n;
    EXPECT_EQ(p->animtimeend(), 8833) << n;
    for (int k = 0; k <= 265; ++k) EXPECT_EQ(p->matrixframe(k).time(), std::lround(k * 1000.0 / 30)) << n << " key " << k;
  }
  for (const char* first : {"Botinok01", "Dummy_snowman01", "Hlopushka01"})
    EXPECT_EQ(F().Props(first)->matrixframe_size(), 266) << first;
  // The root: one key, on the ground on the walking band, upright.
  const auto* root = F().Props("Dummy_snowman02");
  EXPECT_EQ(root->matrixframe_size(), 1);
  Vec p = content::Row(F().World("Dummy_snowman02"), 3);
  EXPECT_NEAR(p.z, 0, 1);
  float r = std::hypot(p.x, p.y);
  EXPECT_GE(r, 2000);
  EXPECT_LE(r, 2700);
  EXPECT_NEAR(content::Row(F().World("Dummy_snowman02"), 2).z, 1, 1e-4);
  EXPECT_NEAR(content::Row(F().Local("Dummy_target01"), 3).z, 1000, 1);
}

TEST_F(SnowmanTimeline, ClipsEndInTheRestPoseAndLoopsClose) {
  auto rig = Rig();
  // Clip boundaries that are the rest pose (37, the holding pose, is not).
  for (int frame : {24, 50, 74, 92, 104, 200, 225, 265})
    for (const std::string& n : rig) EXPECT_LT(MaxDiff(F().Local(n, frame), F().Local(n, 0)), 1e-3) << n << " at frame " << frame;
  const std::vector<std::string> walk{"Botinok01", "Botinok02", "Snowbody01", "Snowbody02"};
  for (const std::string& n : rig) {
    EXPECT_LT(MaxDiff(F().Local(n, 2), F().Local(n, 22)), 1e-3) << n << " walk cycle 2 != 22";
    EXPECT_LT(MaxDiff(F().Local(n, 80), F().Local(n, 86)), 1e-3) << n << " look loop 80 != 86";
  }
  EXPECT_GT(MaxDiff(F().Local("Botinok01", 8), F().Local("Botinok01", 0)), 200) << "the boots do not walk";
  EXPECT_GT(MaxDiff(F().Local("Head01", 82), F().Local("Head01", 80)), 0.2f) << "he does not look around";
}

TEST_F(SnowmanTimeline, BootsTouchDownOnTheEventFramesWithoutSkating) {
  struct Step {
    const char* boot;
    int frame;
  };
  for (Step s : {Step{"Botinok01", 8}, {"Botinok02", 18}, {"Botinok01", 23}, {"Botinok01", 47}, {"Botinok01", 59},
                 {"Botinok02", 69}, {"Botinok01", 73}, {"Botinok01", 101}}) {
    float z = content::Row(F().Local(s.boot, s.frame), 3).z;
    float before = content::Row(F().Local(s.boot, s.frame - 1), 3).z;
    EXPECT_NEAR(z, 0, 1) << s.boot << " is not down at " << s.frame;
    EXPECT_GT(before, 10) << s.boot << " did not come down at " << s.frame;
  }
  // On the ground a boot slides back 533 per step (the root walks 800/s at
  // half speed on the 30-per-second grid), forward on the backward step.
  auto y = [](const char* b, int f) { return content::Row(F().Local(b, f), 3).y; };
  EXPECT_NEAR(y("Botinok01", 8) - y("Botinok01", 18), 533, 12);
  EXPECT_NEAR(y("Botinok02", 59) - y("Botinok02", 69), 533, 12);
  EXPECT_NEAR(y("Botinok01", 69) - y("Botinok01", 59), 533, 12);
  for (int f = 8; f <= 18; ++f) EXPECT_NEAR(content::Row(F().Local("Botinok01", f), 3).z, 0, 1) << f;
}

TEST_F(SnowmanTimeline, HandsReachThePropsOnTheirFrames) {
  // Grab at 31: the grip inside the toy box 350-850 ahead, low.
  Vec grab = InRoot("Dummy_toy01", 31);
  EXPECT_GT(grab.y, 350);
  EXPECT_LT(grab.y, 850);
  EXPECT_LT(grab.z, 600);
  // Release at 44: forward and up at the branches (he stands 1700 from the axis).
  Vec release = InRoot("Dummy_toy01", 44);
  float landsAt = 1700 - release.y;
  EXPECT_GT(landsAt, 1000);
  EXPECT_LT(landsAt, 1350);
  EXPECT_GT(release.z, 900);
  EXPECT_LT(release.z, 1500);
  // Lever at 98: the hand about 600 ahead at z 1100 or a little under.
  Vec lever = InRoot("HandR01", 98, {55, 0, 0});
  EXPECT_NEAR(lever.y, 600, 120);
  EXPECT_NEAR(lever.z, 1050, 150);
  // Cracker at 173: fires up and forward.
  Vec aim = content::Row(content::Multiply(F().Local("Hlopushka01", 173), F().Local("HandL01", 173)), 1);
  content::Matrix chain = F().Local("Hlopushka01", 173);
  for (const std::string& a : F().Ancestors("Hlopushka01")) {
    if (a == "Dummy_snowman02") break;
    chain = content::Multiply(chain, F().Local(a, 173));
  }
  aim = content::Row(chain, 1);
  EXPECT_GT(aim.z, 0.5f);
  EXPECT_GT(aim.y, 0.2f);
  // Needle at 220: the hand at the gramophone, 500-700 ahead at table height.
  Vec needle = InRoot("HandR01", 220, {55, 0, 0});
  EXPECT_GT(needle.y, 450);
  EXPECT_LT(needle.y, 750);
  EXPECT_LT(needle.z, 1100);
  // The hat is off his head in the gag and back on by 200.
  EXPECT_GT(content::Distance(InRoot("Hat01", 150), InRoot("Hat01", 104)), 200);
  EXPECT_LT(MaxDiff(F().Local("Hat01", 200), F().Local("Hat01", 0)), 1e-3);
}

}  // namespace
