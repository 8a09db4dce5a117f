// Garland modes: brightness at and between keys, looping, switching modes,
// invalid modes, speeds, and a mode without a period.
#include <gtest/gtest.h>

#include "Effects/Material.h"
#include "Girland.h"
#include "Utils/Timer.h"

namespace {

class GirlandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableDebugTime();
    GetGlobalTimer()->SetTime(0.0f);
    g = std::make_unique<CGirland>(&m[0], &m[1], &m[2], &m[3]);
    g->AddSceneModes(1.0f, 1.0f, 1.0f, 1.0f);
  }
  void At(double t) {
    GetGlobalTimer()->SetTime(static_cast<float>(t));
    g->Update();
  }
  float B(int k) const { return m[k].GetD3DMaterial().Ambient.r; }
  Material m[4];
  std::unique_ptr<CGirland> g;
};

TEST_F(GirlandTest, KeysAndBetween) {
  g->SetMode(0);  // one lit colour running forward over 4 s
  struct Case {
    double t;
    float b[4];
  };
  for (const Case& c : {Case{0.0, {1, 0, 0, 0}}, Case{1.0, {0, 1, 0, 0}}, Case{1.25, {0, 0.75f, 0.25f, 0}},
                        Case{3.5, {0.5f, 0, 0, 0.5f}}, Case{4.0, {1, 0, 0, 0}}, Case{5.5, {0, 0.5f, 0.5f, 0}}}) {
    At(c.t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(B(k), c.b[k], 1e-5) << "t " << c.t << " group " << k;
  }
  // Ambient and emissive both carry the brightness; alpha stays. (The
  // timer looped once: frame time 5 is mode time 1.)
  At(5.0);
  EXPECT_FLOAT_EQ(m[1].GetD3DMaterial().Emissive.g, 1.0f);
  EXPECT_FLOAT_EQ(m[1].GetD3DMaterial().Ambient.a, Material().GetD3DMaterial().Ambient.a);
}

TEST_F(GirlandTest, SwitchKeepsThePhaseModuloTheNewPeriod) {
  g->SetMode(0);
  At(3.5);
  g->SetMode(2);  // 2-second mode
  At(3.5);
  EXPECT_NEAR(g->m_Timer.GetTime(), 1.5, 1e-6);
  // Mode 2 at 1.5: halfway from {0,1,0,1} to {1,0,1,0}.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(B(k), 0.5f, 1e-5);
}

TEST_F(GirlandTest, InvalidModesAreIgnored) {
  for (int bad : {-1, 8, 100}) {
    g->SetMode(bad);
    EXPECT_EQ(g->GetMode(), -1);
  }
  m[0].GetD3DMaterial().Ambient.r = 0.3f;
  At(1.0);
  EXPECT_FLOAT_EQ(B(0), 0.3f);  // no mode: the pack's colours stay
  g->SetMode(4);
  g->SetMode(9);
  EXPECT_EQ(g->GetMode(), 4);
}

TEST_F(GirlandTest, SpeedScalesAndZeroFreezes) {
  CGirland fast(&m[0], &m[1], &m[2], &m[3]);
  fast.AddSceneModes(2.0f, 0.0f, 1.0f, 1.0f);
  fast.SetMode(0);
  GetGlobalTimer()->SetTime(0.5f);
  fast.Update();
  EXPECT_NEAR(B(1), 1.0f, 1e-5);  // key 1 reached after half a second
  fast.SetMode(2);
  GetGlobalTimer()->SetTime(10.0f);
  fast.Update();
  const float frozenAt = static_cast<float>(fast.m_Timer.GetTime());
  GetGlobalTimer()->SetTime(20.0f);
  fast.Update();
  EXPECT_FLOAT_EQ(static_cast<float>(fast.m_Timer.GetTime()), frozenAt);
}

TEST_F(GirlandTest, ModeWithoutPeriodShowsItsFirstKey) {
  const int mode = g->AddMode(1.0f);
  g->AddKey(mode, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f);
  g->SetMode(mode);
  At(3.0);
  EXPECT_NEAR(B(0), 0.2f, 1e-6);
  EXPECT_NEAR(B(3), 0.8f, 1e-6);
}

}  // namespace
