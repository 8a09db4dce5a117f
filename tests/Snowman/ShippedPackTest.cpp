// The snowman on the build's holiday pack: 900 s of fixed-step time for two
// seeds. All five trips happen, he keeps clear of the fir and inside the
// scene, nothing turns NaN, and the same seed gives the same life.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "Scene/Object.h"
#include "SnowmanWorld.h"

namespace {

struct Life {
  std::vector<std::string> actions;
  std::set<int> choices;
  D3DXMATRIX root;
  float minRadius = 1e9f, maxRadius = 0;
  bool finite = true;
  bool ready = false;
};

Life Live(unsigned seed, float seconds) {
  Life life;
  snowtest::World w(seed, nullptr, false, QM_SCENE_DIR, "Quellmoor.sss");
  w.MakeSnowman();
  life.ready = w.snowman->IsReady();
  if (!life.ready) return life;
  const double end = seconds - snowtest::kStep / 2;
  while (w.Time() < end) {
    w.Frame();
    const D3DXMATRIX m = w.Root();
    for (int i = 0; i < 16; ++i) life.finite = life.finite && std::isfinite(m[i]);
    const float r = std::hypot(m._41, m._42);
    life.minRadius = std::min(life.minRadius, r);
    life.maxRadius = std::max(life.maxRadius, r);
  }
  for (const auto& c : w.changes) {
    life.actions.push_back(c.to);
    if (c.from == "CSnowmanWalkAroundFir") life.choices.insert(c.choice);
  }
  life.root = w.Root();
  return life;
}

class ShippedPack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QM_SCENE_PACK)) GTEST_SKIP() << "no pack at " << QM_SCENE_PACK;
  }
};

TEST_F(ShippedPack, NineHundredSecondsForTwoSeeds) {
  for (unsigned seed : {20261226u, 5u}) {
    SCOPED_TRACE(seed);
    const Life a = Live(seed, 900.0f);
    ASSERT_TRUE(a.ready);
    EXPECT_EQ(a.choices, (std::set<int>{0, 1, 2, 3, 4}));
    // The look-around trip ends with one walk cycle towards the fir (about
    // 1070 units from the hub's band), which takes him to about 1300 from its
    // axis; everywhere else he stays beyond 1500.
    EXPECT_GT(a.minRadius, 1200.0f);
    EXPECT_LT(a.maxRadius, 8000.0f);
    EXPECT_TRUE(a.finite);
    const Life b = Live(seed, 900.0f);
    EXPECT_EQ(a.actions, b.actions);
    EXPECT_EQ(a.root, b.root);
  }
}

}  // namespace
