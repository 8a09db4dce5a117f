// User clip planes (world space), point sizes and flat shading.
#include <gtest/gtest.h>

#include <cmath>

#include "FFDraw.h"

using namespace qmffp;
using namespace fftest;

namespace {

FFPixelState DiffuseOnly() {
  FFPixelState p;
  p.stages[0].colorOp = 2;  // SELECTARG1 diffuse
  p.stages[0].colorArg1 = 0;
  p.stages[0].alphaArg1 = 0;
  return p;
}

}  // namespace

TEST(d3d9ffpClip, WorldSpacePlaneCutsThePoint) {
  // The view shifts x by +0.5, so the point at world x = cx - 0.5 lands on
  // the centre; the plane is in world space around that x.
  const float cx = ClipX(8), cy = ClipY(8);
  struct Case { float a, d; bool visible; };
  const float wx = cx - 0.5f;
  const Case cases[] = {{1, -(wx - 0.1f), true}, {-1, wx - 0.1f, false}, {1, -(wx + 0.1f), false}, {-1, wx + 0.1f, true}};
  for (const Case& c : cases) {
    FFVertexState s;
    s.lighting = 0;
    s.view.m[3][0] = 0.5f;
    s.clipPlaneEnable = 1;
    s.clipPlanes[0][0] = c.a;
    s.clipPlanes[0][3] = c.d;
    s.pointList = true;
    FFPixelState p = DiffuseOnly();
    p.pointList = true;
    Color got = Render(s, p, {{qmgl::kAttrPosition0, 3, {wx, cy, 0.5f}}}, GL_POINTS, 1, 8, 8);
    EXPECT_COLOR_NEAR(got, c.visible ? (Color{1, 1, 1, 1}) : (Color{0, 0, 0, 0}), 1e-4f) << c.a << " " << c.d;
  }
}

TEST(d3d9ffpPoints, SizeFromStateVertexAndScale) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  // A point of size n covers n pixels across; count the lit ones in row 8.
  auto width = [&](const FFVertexState& s, std::vector<Attribute> a) {
    FFPixelState p = DiffuseOnly();
    p.pointList = true;
    a.push_back({qmgl::kAttrPosition0, 3, {0, 0, 0.5f}});  // the centre of the target: a pixel corner
    Render(s, p, a, GL_POINTS, 1, 0, 0);
    int n = 0;
    for (int x = 0; x < GlHarness::kSize; ++x) n += gl->Pixel(x, 8)[0] > 0.5f;
    return n;
  };
  FFVertexState s;
  s.lighting = 0;
  s.pointList = true;
  s.pointSize = 4;
  EXPECT_EQ(width(s, {}), 4);
  s.pointSizeMax = 2;  // clamped
  EXPECT_EQ(width(s, {}), 2);
  s.pointSizeMax = 64;
  s.layout.pointSize = true;  // per-vertex size wins
  EXPECT_EQ(width(s, {{qmgl::kAttrPSize0, 1, {6}}}), 6);
  // Scaled: viewport height * size * sqrt(1 / (A + B De + C De^2)) = 16 * 1 * sqrt(1 / 16).
  FFVertexState scaled;
  scaled.lighting = 0;
  scaled.pointList = true;
  scaled.pointSize = 1;
  scaled.pointScaleEnable = 1;
  scaled.pointScaleA = 16;
  scaled.pointScaleB = 0;
  scaled.pointScaleC = 0;
  EXPECT_EQ(width(scaled, {}), 4);
}

TEST(d3d9ffpShade, FlatTakesTheFirstVertexColour) {
  for (uint32_t mode : {1u, 2u}) {
    FFPixelState p = DiffuseOnly();
    p.shadeMode = mode;
    FFVertexState s;
    s.layout.positionT = true;
    s.layout.diffuse = true;
    const float n = GlHarness::kSize;
    std::vector<Attribute> a = {{qmgl::kAttrPosition0, 4, {0, 0, 0.5f, 1, 2 * n, 0, 0.5f, 1, 0, 2 * n, 0.5f, 1}},
                                {qmgl::kAttrColor0, 4, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}}};
    Color got = Render(s, p, a, GL_TRIANGLES, 3, 8, 8);
    if (mode == 1) {
      EXPECT_COLOR_NEAR(got, (Color{1, 0, 0, 1}), 1e-4f);
    } else {
      EXPECT_GT(got[1], 0.1f);  // Gouraud mixes in the other corners
      EXPECT_GT(got[2], 0.1f);
    }
  }
}

TEST(d3d9ffpPoints, SpriteCoordinatesRunFromTheTopLeft) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  gl->UnbindTextures();
  gl->BindCheckerTexture(0);  // red green / blue white
  FFVertexState s;
  s.lighting = 0;
  s.pointList = true;
  s.pointSize = 8;
  FFPixelState p;
  p.pointList = true;
  p.pointSpriteEnable = 1;
  p.stages[0].colorOp = 2;  // SELECTARG1 texture
  p.stages[0].colorArg1 = 2;
  p.stages[0].alphaArg1 = 2;
  p.stages[0].texture = qmgl::SamplerKind::Tex2D;
  // Centred on the pixel corner (8, 8): the sprite covers pixels 4..11.
  Render(s, p, {{qmgl::kAttrPosition0, 3, {0, 0, 0.5f}}}, GL_POINTS, 1, 0, 0);
  EXPECT_COLOR_NEAR(gl->Pixel(5, 5), (Color{1, 0, 0, 1}), 1e-4f);    // top left
  EXPECT_COLOR_NEAR(gl->Pixel(10, 5), (Color{0, 1, 0, 1}), 1e-4f);   // top right
  EXPECT_COLOR_NEAR(gl->Pixel(5, 10), (Color{0, 0, 1, 1}), 1e-4f);   // bottom left
  EXPECT_COLOR_NEAR(gl->Pixel(10, 10), (Color{1, 1, 1, 1}), 1e-4f);  // bottom right
  gl->UnbindTextures();
}
