// Billboards: the quad's axes towards a camera or in the screen plane, its
// additive blend weighted by the alpha, and nothing when hidden.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/DeviceStateManager.h"
#include "Scene/BillBoard.h"
#include "Scene/Object.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "ScenePackBuilder.h"
#include "TestHome.h"

namespace {

class BillBoards : public ::testing::Test {
 protected:
  qmscenetest::SceneFixture fixture;
};

IDirect3DDevice9* Dev() { return qmscenetest::Device().device; }

BillBoardDesc Desc(const char* file, UINT size, D3DXVECTOR3 at = {0, 0, 0}) {
  BillBoardDesc d;
  d.device = Dev();
  d.textureFile = file;
  d.size = size;
  D3DXMatrixTranslation(&d.placement, at.x, at.y, at.z);
  d.convertLuminance = false;
  return d;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(BillBoards, ACameraInFrontGivesAnUprightQuadFacingIt) {
  BillBoard b(Desc("missing.png", 3));
  Object camera("Camera01");
  camera.SetWorldPosition(0, -10, 0);
  D3DXVECTOR3 r, u, axis;
  b.ComputeAxes(1.0f, &camera, &r, &u, &axis);
  ExpectVec(r, 3, 0, 0);
  ExpectVec(u, 0, 0, 3);
  ExpectVec(axis, 0, 10, 0);
  camera.SetWorldPosition(0, 0, 10);  // straight above: no right vector, no NaN
  b.ComputeAxes(1.0f, &camera, &r, &u, &axis);
  ExpectVec(r, 0, 0, 0);
}

TEST_F(BillBoards, WithoutACameraTheQuadLiesInTheScreenPlane) {
  qmviews::LookAt({10, 0, 0}, {0, 0, 0});  // looking down -x, z up
  BillBoard b(Desc("missing.png", 2));
  D3DXVECTOR3 r, u, axis;
  b.ComputeAxes(0.5f, nullptr, &r, &u, &axis);
  ExpectVec(r, 0, -2, 0);  // screen right is world -y from here (left-handed view)
  ExpectVec(u, 0, 0, 1);  // up, scaled by 0.5
}

// The centre pixel after drawing a white billboard at the origin over grey.
uint32_t DrawWhite(const std::string& folder, UINT alpha, bool visible, float angle = 0) {
  qmviews::WriteFile(folder, "flash.png", qmtest::MakeSolidPng(8, 8, 0xFFFFFFFF));
  BillBoard b(Desc("flash.png", 4));
  b.m_Alpha = alpha;
  b.m_Visible = visible;
  b.m_Angle = angle;
  Object camera("Camera01");
  camera.SetWorldPosition(0, -10, 0);
  qmviews::LookAt({0, -10, 0}, {0, 0, 0});
  Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
  Dev()->BeginScene();
  b.Render(1.0f, &camera);
  Dev()->EndScene();
  return qmscenetest::Device().Read()[32 * 64 + 32] & 0xFFFFFF;
}

TEST_F(BillBoards, AlphaWeighsTheAddedTexel) {
  EXPECT_LE(qmgpu::ColorDistance(DrawWhite(fixture.folder, 255, true), 0xFFFFFF), 1);
  uint32_t half = DrawWhite(fixture.folder, 128, true);
  qmscenetest::Device().Screenshot(qmviews::ShotPath("billboard.png"));
  int expected = 0x40 + (int)std::lround(255 * 128 / 255.0);  // grey + texel x alpha / 255
  EXPECT_NEAR((int)(half & 0xFF), expected, 2);
  EXPECT_NEAR((int)((half >> 16) & 0xFF), expected, 2);
  EXPECT_EQ(DrawWhite(fixture.folder, 0, true), 0x404040u);
  EXPECT_EQ(DrawWhite(fixture.folder, 255, false), 0x404040u);
}

TEST_F(BillBoards, HiddenDrawsNothingAndChangesNoState) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetRenderState(D3DRS_ZENABLE, TRUE);
  const DWORD destBlend = sm.GetRenderState(D3DRS_DESTBLEND);
  BillBoard b(Desc("missing.png", 4));
  b.m_Visible = false;
  Dev()->BeginScene();
  b.Render(1.0f, nullptr);
  EXPECT_EQ(sm.GetRenderState(D3DRS_ZENABLE), (DWORD)TRUE);
  b.m_Visible = true;
  b.Render(1.0f, nullptr);  // untextured without its file, states restored afterwards
  Dev()->EndScene();
  EXPECT_EQ(sm.GetRenderState(D3DRS_ZENABLE), (DWORD)TRUE);
  EXPECT_EQ(sm.GetRenderState(D3DRS_DESTBLEND), destBlend);
}

TEST_F(BillBoards, AQuarterTurnTurnsTheSquareInItsPlane) {
  // Diamond at angle 0 (points up/down/left/right), square after pi/4.
  DrawWhite(fixture.folder, 255, true, 0);
  std::vector<uint32_t> diamond = qmscenetest::Device().Read();
  DrawWhite(fixture.folder, 255, true, (float)D3DX_PI / 4);
  std::vector<uint32_t> square = qmscenetest::Device().Read();
  auto lit = [&](const std::vector<uint32_t>& p, int x, int y) { return (p[(size_t)y * 64 + x] & 0xFF) > 0x80; };
  // Near the diagonal corner: outside the diamond, inside the square.
  // Half-diagonal 4 units at 10 from a 60-degree camera: about 22 pixels.
  EXPECT_FALSE(lit(diamond, 32 + 14, 32 - 14));
  EXPECT_TRUE(lit(square, 32 + 14, 32 - 14));
  EXPECT_TRUE(lit(diamond, 32 + 19, 32));
  EXPECT_FALSE(lit(square, 32 + 19, 32));
}

}  // namespace
