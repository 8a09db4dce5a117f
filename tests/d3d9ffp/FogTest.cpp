// Vertex fog factors and table-fog depths, and the fogged colour after the
// device's fog blend (mirrored in the harness).
#include <gtest/gtest.h>

#include <cmath>

#include "FFDraw.h"

using namespace qmffp;
using namespace fftest;

namespace {

constexpr float kTol = 1e-4f;
enum : uint32_t { NONE = 0, EXP = 1, EXP2 = 2, LINEAR = 3 };

// Eye depth `z` maps to clip z = z / 10 with an affine projection.
FFVertexState FogState(uint32_t vertexMode, uint32_t tableMode) {
  FFVertexState s;
  s.lighting = 0;
  s.fogEnable = 1;
  s.fogVertexMode = vertexMode;
  s.fogTableMode = tableMode;
  s.fogStart = 2;
  s.fogEnd = 8;
  s.fogDensity = 0.2f;
  s.projection.m[2][2] = 0.1f;
  return s;
}

float FogVarying(const FFVertexState& s, float z) {
  return RenderPoint(s, FFPixelState{}, {}, ShowVarying(qmgl::kVarFog), {}, z)[0];
}

}  // namespace

TEST(d3d9ffpFog, VertexFogFactors) {
  struct Case { uint32_t mode; float z; float expected; };
  const Case cases[] = {
      {LINEAR, 5, 0.5f}, {LINEAR, 2, 1.0f}, {LINEAR, 1, 1.0f}, {LINEAR, 9, 0.0f}, {LINEAR, 6.5f, 0.25f},
      {EXP, 5, std::exp(-1.0f)}, {EXP, 0, 1.0f}, {EXP2, 5, std::exp(-1.0f)}, {EXP2, 2.5f, std::exp(-0.25f)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FogVarying(FogState(c.mode, NONE), c.z), c.expected, kTol) << "mode " << c.mode << " z " << c.z;
}

TEST(d3d9ffpFog, RangeFogUsesTheDistance) {
  // A point off-axis: eye (3.875, y, 3) with x scaled by 1/4 into clip space.
  for (int range = 0; range < 2; ++range) {
    FFVertexState s = FogState(LINEAR, NONE);
    s.fogStart = 0;
    s.fogEnd = 10;
    s.rangeFogEnable = range;
    s.projection.m[0][0] = 0.25f;
    s.pointList = true;
    FFPixelState p;
    p.pointList = true;
    const float x = ClipX(15) * 4, y = ClipY(8);
    std::vector<Attribute> a = {{qmgl::kAttrPosition0, 3, {x, y, 3}}};
    Color got = Render(s, p, a, GL_POINTS, 1, 15, 8, ShowVarying(qmgl::kVarFog));
    const float dist = range ? std::sqrt(x * x + y * y + 9) : 3.0f;
    EXPECT_NEAR(got[0], (10 - dist) / 10, kTol) << "range " << range;
  }
}

TEST(d3d9ffpFog, TableFogHandsOnTheDepth) {
  // Affine projection: depth is z in 0..1.
  EXPECT_NEAR(FogVarying(FogState(NONE, LINEAR), 5), 0.5f, kTol);
  // Perspective projection (w = eye z): depth is the eye distance along z.
  FFVertexState s = FogState(LINEAR, LINEAR);  // the table mode wins over the vertex mode
  const float zn = 1, zf = 11, q = zf / (zf - zn);
  s.projection.m[2][2] = q;
  s.projection.m[2][3] = 1;
  s.projection.m[3][2] = -zn * q;
  s.projection.m[3][3] = 0;
  s.pointList = true;
  FFPixelState p;
  p.pointList = true;
  const float z = 5;
  std::vector<Attribute> a = {{qmgl::kAttrPosition0, 3, {ClipX(8) * z, ClipY(8) * z, z}}};
  EXPECT_NEAR(Render(s, p, a, GL_POINTS, 1, 8, 8, ShowVarying(qmgl::kVarFog))[0], z, 1e-3f);
}

TEST(d3d9ffpFog, FoggedColourAtKnownDepths) {
  Fixed fixed;
  fixed.fogColor[0] = 1;  // red fog over white
  fixed.fogParams[0] = 2;
  fixed.fogParams[1] = 8;
  fixed.fogParams[2] = 0.2f;
  struct Case { uint32_t vertexMode, tableMode; float z; float f; };
  const Case cases[] = {{LINEAR, NONE, 5, 0.5f}, {EXP, NONE, 5, std::exp(-1.0f)}, {NONE, LINEAR, 6.5f, 0.25f},
                        {NONE, EXP2, 5, std::exp(-1.0f)}};
  for (const Case& c : cases) {
    fixed.fogMode[0] = static_cast<int>(c.vertexMode);
    fixed.fogMode[1] = static_cast<int>(c.tableMode);
    fixed.fogMode[3] = 1;
    FFVertexState s = FogState(c.vertexMode, c.tableMode);
    if (c.tableMode != NONE) {
      // Table fog on w: a perspective projection with w = eye z.
      s.projection = FFMatrix{};
      s.projection.m[2][2] = 0.1f;
      s.projection.m[2][3] = 1;
      s.projection.m[3][3] = 0;
    }
    FFPixelState p;
    p.stages[0].colorOp = 2;
    p.stages[0].colorArg1 = 0;
    p.fogEnable = 1;  // the pixel stage fogs
    p.fogTableMode = c.tableMode;
    s.pointList = true;
    p.pointList = true;
    std::vector<Attribute> a = {{qmgl::kAttrPosition0, 3,
                                 {ClipX(8) * (c.tableMode ? c.z : 1), ClipY(8) * (c.tableMode ? c.z : 1), c.z}}};
    Color got = Render(s, p, a, GL_POINTS, 1, 8, 8, "", fixed);
    EXPECT_COLOR_NEAR(got, (Color{1, c.f, c.f, 1}), 1e-3f) << c.vertexMode << "/" << c.tableMode;
  }
}

TEST(d3d9ffpFog, PretransformedFogComesFromSpecularAlpha) {
  FFVertexState s;
  s.fogEnable = 1;
  s.fogVertexMode = LINEAR;
  s.layout.specular = true;
  std::vector<float> spec;
  for (int i = 0; i < 4; ++i) spec.insert(spec.end(), {0, 0, 0, 0.25f});
  Color got = RenderScreenQuad(s, FFPixelState{}, {1, 1, 1, 1}, {{qmgl::kAttrColor1, 4, spec}}, 8, 8, ShowVarying(qmgl::kVarFog));
  EXPECT_NEAR(got[0], 0.25f, kTol);
}

TEST(d3d9ffpFog, WithoutModesTheVertexBringsItsFactor) {
  // Fog on, both modes NONE: the specular alpha of the vertex, lit or not;
  // a vertex without specular stays unfogged.
  for (int lit = 0; lit < 2; ++lit) {
    FFVertexState s = FogState(NONE, NONE);
    s.lighting = lit;
    s.specularEnable = 1;
    s.layout.normal = true;
    s.layout.specular = true;
    s.lightEnabled[0] = true;
    std::vector<Attribute> a = {{qmgl::kAttrColor1, 4, {0, 0, 0, 0.3f}}, {qmgl::kAttrNormal0, 3, {0, 0, -1}}};
    EXPECT_NEAR(RenderPoint(s, FFPixelState{}, a, ShowVarying(qmgl::kVarFog))[0], 0.3f, kTol) << "lit " << lit;
  }
  EXPECT_NEAR(FogVarying(FogState(NONE, NONE), 5), 1.0f, kTol);
}
