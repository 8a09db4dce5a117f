// Texture-coordinate selection, generation and transforms, read back as the
// varying of the stage.
#include <gtest/gtest.h>

#include <cmath>

#include "FFDraw.h"

using namespace qmffp;
using namespace fftest;

namespace {

constexpr float kTol = 1e-4f;
constexpr uint32_t kNormal = 0x10000, kPosition = 0x20000, kReflection = 0x30000, kSphere = 0x40000;

Color Coord(const FFVertexState& s, std::vector<Attribute> attribs, int stage = 0) {
  return RenderPoint(s, FFPixelState{}, attribs, ShowVarying(qmgl::kVarTexCoord0 + stage));
}

FFVertexState WithNormal() {
  FFVertexState s;
  s.lighting = 0;
  s.layout.normal = true;
  return s;
}

}  // namespace

TEST(d3d9ffpTexCoord, IndexSelectsTheSet) {
  FFVertexState s;
  s.lighting = 0;
  s.layout.texCoordCount = 2;
  s.texCoordIndex[0] = 1;
  s.texCoordIndex[1] = 0;
  s.texCoordIndex[2] = 5;  // no such set
  std::vector<Attribute> a = {{qmgl::kAttrTexCoord0, 2, {0.1f, 0.2f}}, {qmgl::kAttrTexCoord0 + 1, 2, {0.3f, 0.7f}}};
  EXPECT_COLOR_NEAR(Coord(s, a, 0), (Color{0.3f, 0.7f, 0, 1}), kTol);
  EXPECT_COLOR_NEAR(Coord(s, a, 1), (Color{0.1f, 0.2f, 0, 1}), kTol);
  EXPECT_COLOR_NEAR(Coord(s, a, 2), (Color{0, 0, 0, 1}), kTol);
}

TEST(d3d9ffpTexCoord, Generation) {
  const float r = std::sqrt(0.5f);
  struct Case { const char* name; uint32_t tci; FFVector normal; Color expected; };
  const float cx = ClipX(8), cy = ClipY(8);
  const Case cases[] = {
      {"camera-space normal", kNormal, {0.6f, 0, -0.8f}, {0.6f, 0, -0.8f, 1}},
      {"camera-space position", kPosition, {0, 0, -1}, {cx, cy, 0.5f, 1}},
      // Viewer along +z: a normal facing it reflects straight back, one
      // tilted 45 degrees up sends the view upwards.
      {"reflection head-on", kReflection, {0, 0, -1}, {0, 0, -1, 1}},
      {"reflection tilted", kReflection, {0, r, -r}, {0, 1, 0, 1}},
      {"sphere map centre", kSphere, {0, 0, -1}, {0.5f, 0.5f, 0, 1}},
  };
  for (const Case& c : cases) {
    FFVertexState s = WithNormal();
    s.localViewer = 0;
    s.texCoordIndex[0] = c.tci;
    EXPECT_COLOR_NEAR(Coord(s, {{qmgl::kAttrNormal0, 3, {c.normal.x, c.normal.y, c.normal.z}}}), c.expected, kTol) << c.name;
  }
}

TEST(d3d9ffpTexCoord, NormalsFollowTheInverseTranspose) {
  // A world that stretches x by 2 squeezes the normal's x by 2.
  FFVertexState s = WithNormal();
  s.world[0].m[0][0] = 2;
  s.texCoordIndex[0] = kNormal;
  std::vector<Attribute> a = {{qmgl::kAttrNormal0, 3, {1, 1, 0}},
                              {qmgl::kAttrPosition0, 3, {ClipX(8) / 2, ClipY(8), 0.5f}}};
  s.pointList = true;
  FFPixelState p;
  p.pointList = true;
  Color got = Render(s, p, a, GL_POINTS, 1, 8, 8, ShowVarying(qmgl::kVarTexCoord0));
  const float n = std::sqrt(0.25f + 1);
  EXPECT_COLOR_NEAR(got, (Color{0.5f / n, 1 / n, 0, 1}), kTol);
}

TEST(d3d9ffpTexCoord, TransformsPadAndCount) {
  struct Case { const char* name; int size; std::vector<float> in; uint32_t flags; Color expected; };
  // The matrix: scale u by 2, row 3 = (0.1, 0.2, 0.3, 0.4), row 4 = (5, 6, 7, 8).
  const Case cases[] = {
      // (u, v) goes in as (u, v, 1, 0): row 3 translates, row 4 does not count.
      {"2D count2", 2, {0.5f, 0.25f}, 2, {1.1f, 0.45f, 0, 0}},
      {"2D count4", 2, {0.5f, 0.25f}, 4, {1.1f, 0.45f, 0.3f, 0.4f}},
      // (u, v, w) goes in as (u, v, w, 1).
      {"3D count3", 3, {0.5f, 0.25f, 1}, 3, {6.1f, 6.45f, 7.3f, 0}},
      {"3D count3 projected", 3, {0.5f, 0.25f, 1}, 3 | 256, {6.1f, 6.45f, 7.3f, 0}},
      {"1D count1", 1, {0.5f}, 1, {1.0f, 0, 0, 0}},  // (u, 1, 0, 0): row 2 adds 0
      {"disabled", 2, {0.5f, 0.25f}, 0, {0.5f, 0.25f, 0, 1}},
  };
  for (const Case& c : cases) {
    FFVertexState s;
    s.lighting = 0;
    s.layout.texCoordCount = 1;
    s.layout.texCoordSize[0] = static_cast<uint8_t>(c.size);
    s.textureTransformFlags[0] = c.flags;
    FFMatrix& m = s.texture[0];
    m.m[0][0] = 2;
    m.m[2][0] = 0.1f, m.m[2][1] = 0.2f, m.m[2][2] = 0.3f, m.m[2][3] = 0.4f;
    m.m[3][0] = 5, m.m[3][1] = 6, m.m[3][2] = 7, m.m[3][3] = 8;
    EXPECT_COLOR_NEAR(Coord(s, {{qmgl::kAttrTexCoord0, c.size, c.in}}), c.expected, 1e-3f) << c.name;
  }
}

TEST(d3d9ffpTexCoord, GeneratedCoordinatesTransform) {
  // Camera-space position through a scaling matrix, as projective texturing does.
  FFVertexState s;
  s.lighting = 0;
  s.texCoordIndex[0] = kPosition;
  s.textureTransformFlags[0] = 3 | 256;
  s.texture[0].m[0][0] = s.texture[0].m[1][1] = s.texture[0].m[2][2] = 2;
  EXPECT_COLOR_NEAR(Coord(s, {}), (Color{2 * ClipX(8), 2 * ClipY(8), 1, 0}), kTol);
}

TEST(d3d9ffpTexCoord, PretransformedCoordinatesAreNotTransformed) {
  FFVertexState s;
  s.layout.texCoordCount = 1;
  s.textureTransformFlags[0] = 2;
  s.texture[0].m[0][0] = 3;
  std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, 2, {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}}};
  Color got = RenderScreenQuad(s, FFPixelState{}, {1, 1, 1, 1}, tc, 8, 8, ShowVarying(qmgl::kVarTexCoord0));
  EXPECT_COLOR_NEAR(got, (Color{0.5f, 0.25f, 0, 1}), kTol);
}
