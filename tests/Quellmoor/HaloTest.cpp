// Halo fading, sizes and the by-index setters; a halo without a texture keeps
// its index but stays off.
#include <gtest/gtest.h>

#include "HaloManager.h"
#include "Utils/Timer.h"

namespace {

D3DXMATRIX At(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

class HaloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableDebugTime();
    GetGlobalTimer()->SetTime(0.0f);
  }
};

// Hide 500 ms and 100 ms since the last draw: 255 - trunc(0.2 x 255) = 204.
TEST_F(HaloTest, FadeArithmetic) {
  struct Case {
    int hide, show, visible, alphaBefore, elapsedMs, alphaAfter;
  };
  for (const Case& c : {Case{500, 500, 0, 255, 100, 204}, Case{500, 500, 0, 30, 100, 0},
                        Case{500, 400, 1, 0, 100, 63}, Case{500, 400, 1, 250, 100, 255},
                        Case{0, 400, 0, 255, 1, 0},  // no hide time: gone at once
                        Case{500, 0, 1, 10, 1, 255}}) {
    GetGlobalTimer()->SetTime(0.0f);
    Halo h(nullptr, 32, At(0, 0, 0), c.hide, c.show);
    h.m_Visible = c.visible;
    h.m_Alpha = c.alphaBefore;
    GetGlobalTimer()->SetTime(static_cast<float>(c.elapsedMs) / 1000.0f);
    h.DrawScreenSpace(nullptr);
    EXPECT_EQ(h.m_Alpha, c.alphaAfter) << "hide " << c.hide << " show " << c.show << " visible " << c.visible;
    EXPECT_EQ(h.m_LastDrawTime, static_cast<unsigned>(c.elapsedMs));
  }
}

TEST_F(HaloTest, SizeAndRadius) {
  Halo h(nullptr, 64, At(0, 0, 0), 100, 100);
  // The headless display is 1024 wide unless QUELLMOOR_DISPLAY_SIZE says otherwise.
  EXPECT_FLOAT_EQ(h.m_WidthScale, 1.0f);
  EXPECT_EQ(h.m_PixelSize, 64u);
  EXPECT_FLOAT_EQ(h.GetRadius(), 1920.0f);
  h.SetSize(10);
  EXPECT_EQ(h.m_PixelSize, 10u);
  EXPECT_FLOAT_EQ(h.GetRadius(), 100.0f);
}

TEST_F(HaloTest, IndicesSettersAndMissingTextures) {
  HaloManager m(nullptr);
  EXPECT_EQ(m.AddHalo("", 16, At(1, 2, 3), 100, 100), 0);
  EXPECT_EQ(m.AddHalo("x", 16, At(1, 2, 3), 100, 100), 1);
  EXPECT_EQ(m.AddHalo("missing.jpg", 16, At(1, 2, 3), 100, 100), 2);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(m.GetHalo(i)->m_On) << i;
    m.SetHaloOn(i, true);
    EXPECT_FALSE(m.GetHalo(i)->m_On) << "a halo without texture stays off";
  }
  EXPECT_TRUE(m.m_Textures.empty());
  m.SetRadius(1, 55.0f);
  m.DisableNoise(1);
  m.SetNoiseSize(1, 3.0f);
  EXPECT_FLOAT_EQ(m.GetRadius(1), 55.0f);
  EXPECT_FALSE(m.GetHalo(1)->m_Flicker);
  EXPECT_FLOAT_EQ(m.GetHalo(1)->m_FlickerSize, 3.0f);
  // Out of range: nothing happens, the radius reads 0.
  m.SetRadius(3, 1.0f);
  m.DisableNoise(99);
  m.EnableDistanceTest(3);
  m.SetHaloOn(3, true);
  EXPECT_FLOAT_EQ(m.GetRadius(3), 0.0f);
  EXPECT_EQ(m.GetHalo(3), nullptr);
}

}  // namespace
