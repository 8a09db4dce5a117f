// The tangent-frame generator: frames follow the texture mapping, seams at
// one position share a frame, mirrored mappings split, nothing is NaN.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "MeshMender.h"

namespace {

MeshMender::Vertex V(float x, float y, float z, float s, float t, float nx = 0, float ny = 0, float nz = 1) {
  MeshMender::Vertex v;
  v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
  v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
  v.s = s, v.t = t;
  return v;
}

bool Mend(std::vector<MeshMender::Vertex>& v, std::vector<unsigned>& idx, std::vector<unsigned>& map,
          MeshMender::ExistingSplitOption splits = MeshMender::DONT_RESPECT_SPLITS) {
  MeshMender m;
  return m.Mend(v, idx, map, 0.0f, 0.0f, 0.0f, 1.0f, MeshMender::DONT_CALCULATE_NORMALS, splits,
                MeshMender::DONT_FIX_CYLINDRICAL);
}

void ExpectVec(const float* v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(MeshMender, FlatQuadTangentAlongUAndBinormalAlongV) {
  std::vector<MeshMender::Vertex> v = {V(0, 0, 0, 0, 0), V(2, 0, 0, 1, 0), V(2, 3, 0, 1, 1), V(0, 3, 0, 0, 1)};
  std::vector<unsigned> idx = {0, 1, 2, 0, 2, 3}, map;
  ASSERT_TRUE(Mend(v, idx, map));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(map, (std::vector<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(idx, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
  for (auto& m : v) {
    ExpectVec(m.tangent, 1, 0, 0);
    ExpectVec(m.binormal, 0, 1, 0);
    ExpectVec(m.normal, 0, 0, 1);  // given normals are kept
    EXPECT_EQ(m.w, 1.0f);
  }
}

TEST(MeshMender, TangentIsMadeOrthogonalToTheVertexNormal) {
  // A tilted vertex normal: the tangent loses its component along it.
  float c = std::sqrt(0.5f);
  std::vector<MeshMender::Vertex> v = {V(0, 0, 0, 0, 0, c, 0, c), V(1, 0, 0, 1, 0, c, 0, c), V(0, 1, 0, 0, 1, c, 0, c)};
  std::vector<unsigned> idx = {0, 1, 2}, map;
  ASSERT_TRUE(Mend(v, idx, map));
  for (auto& m : v) {
    EXPECT_NEAR(Dot(m.tangent, m.normal), 0, 1e-5);
    EXPECT_NEAR(Dot(m.binormal, m.normal), 0, 1e-5);
    ExpectVec(m.tangent, c, 0, -c);
  }
}

// A closed ring (cylinder side) of n segments with U running around it: the
// seam has two vertices per position, at u = 0 and u = 1.
void Cylinder(int n, std::vector<MeshMender::Vertex>& v, std::vector<unsigned>& idx) {
  for (int i = 0; i <= n; ++i) {
    float a = 2 * std::numbers::pi_v<float> * (i % n) / n;
    float u = (float)i / n;
    for (int k = 0; k < 2; ++k) v.push_back(V(std::cos(a), std::sin(a), (float)k, u, (float)k, std::cos(a), std::sin(a), 0));
  }
  for (int i = 0; i < n; ++i) {
    unsigned b = 2 * i;
    idx.insert(idx.end(), {b, b + 2, b + 3, b, b + 3, b + 1});
  }
}

TEST(MeshMender, CylinderSeamCopiesShareOneTangentAndNoVertexIsAdded) {
  const int n = 12;
  std::vector<MeshMender::Vertex> v;
  std::vector<unsigned> idx, map;
  Cylinder(n, v, idx);
  size_t before = v.size();
  ASSERT_TRUE(Mend(v, idx, map));
  EXPECT_EQ(v.size(), before);
  for (int k = 0; k < 2; ++k) {
    const MeshMender::Vertex& first = v[k];
    const MeshMender::Vertex& last = v[2 * n + k];
    ExpectVec(first.tangent, last.tangent[0], last.tangent[1], last.tangent[2]);
    // Along the circumference at angle 0: +y.
    ExpectVec(first.tangent, 0, 1, 0, 1e-4f);
    ExpectVec(first.binormal, 0, 0, 1, 1e-4f);
  }
  // Every vertex's tangent is the circumference direction at its angle.
  for (size_t i = 0; i < v.size(); ++i) {
    float a = std::atan2(v[i].pos[1], v[i].pos[0]);
    ExpectVec(v[i].tangent, -std::sin(a), std::cos(a), 0, 1e-4f);
  }
}

TEST(MeshMender, SplitOptionDecidesWhetherVerticesAtOnePositionAverage) {
  // Two triangles meet at the origin through two separate vertices; their U
  // directions are 60 degrees apart (within the crease angle).
  auto make = [](std::vector<MeshMender::Vertex>& v, std::vector<unsigned>& idx) {
    float c = 0.5f, s = std::sqrt(3.0f) / 2;
    v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1),
         V(0, 0, 0, 0, 0), V(-1, 0, 0, -c, s), V(0, -1, 0, -s, -c)};
    idx = {0, 1, 2, 3, 4, 5};
  };
  std::vector<MeshMender::Vertex> v;
  std::vector<unsigned> idx, map;
  make(v, idx);
  ASSERT_TRUE(Mend(v, idx, map, MeshMender::RESPECT_SPLITS));
  ExpectVec(v[0].tangent, 1, 0, 0);
  ExpectVec(v[3].tangent, 0.5f, std::sqrt(3.0f) / 2, 0);
  make(v, idx);
  ASSERT_TRUE(Mend(v, idx, map));
  EXPECT_EQ(v.size(), 6u);
  float c30 = std::sqrt(3.0f) / 2;
  ExpectVec(v[0].tangent, c30, 0.5f, 0);  // the mean of both, equal areas
  ExpectVec(v[3].tangent, c30, 0.5f, 0);
  ExpectVec(v[1].tangent, 1, 0, 0);  // other positions keep their own
}

TEST(MeshMender, MirroredUSplitsTheMirrorLineIntoPairsWithOppositeTangents) {
  // Three columns of vertices x = 0, 1, 2; u = 0, 1, 0: mirrored at x = 1.
  std::vector<MeshMender::Vertex> v;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) v.push_back(V((float)x, (float)y, 0, x == 1 ? 1.0f : 0.0f, (float)y));
  std::vector<unsigned> idx = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}, map;
  ASSERT_TRUE(Mend(v, idx, map));
  ASSERT_EQ(v.size(), 8u);  // the two mirror-line vertices split
  EXPECT_EQ(map[6], 2u);
  EXPECT_EQ(map[7], 3u);
  for (unsigned mirror : {2u, 3u}) {
    std::vector<unsigned> copies;
    for (unsigned i = 0; i < v.size(); ++i)
      if (map[i] == mirror) copies.push_back(i);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NEAR(Dot(v[copies[0]].tangent, v[copies[1]].tangent), -1, 1e-5);
    ExpectVec(v[copies[0]].binormal, 0, 1, 0);
    ExpectVec(v[copies[1]].binormal, 0, 1, 0);
    EXPECT_EQ(v[copies[1]].s, v[mirror].s);  // a copy keeps the vertex's data
  }
  // Left triangles keep the originals (+x), right ones use the copies (-x).
  ExpectVec(v[idx[1]].tangent, 1, 0, 0);
  ExpectVec(v[idx[6]].tangent, -1, 0, 0);
  for (unsigned i : {6u, 9u, 11u}) EXPECT_GE(idx[i], 6u);
}

TEST(MeshMender, TriangleWithoutTextureAreaGivesAPerpendicularTangentNeverNaN) {
  // All corners share one (s, t); a zero normal too.
  std::vector<MeshMender::Vertex> v = {V(0, 0, 0, 0.5f, 0.5f), V(1, 0, 0, 0.5f, 0.5f), V(0, 1, 0, 0.5f, 0.5f, 0, 0, 0),
                                 V(5, 5, 5, 0, 0)};  // unused
  std::vector<unsigned> idx = {0, 1, 2}, map;
  ASSERT_TRUE(Mend(v, idx, map));
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(v[i].tangent[k]));
      EXPECT_TRUE(std::isfinite(v[i].binormal[k]));
    }
    EXPECT_NEAR(Dot(v[i].tangent, v[i].tangent), 1, 1e-5);
    EXPECT_NEAR(Dot(v[i].tangent, v[i].normal), 0, 1e-5);
    EXPECT_EQ(v[i].w, 1.0f);
  }
  EXPECT_EQ(v[3].w, 0.0f);  // only used vertices are processed
}

TEST(MeshMender, CubeWithPerFaceMappingKeepsItsVerticesAndFaceFrames) {
  // 24 vertices, 12 triangles; corners of perpendicular faces never mix.
  std::vector<MeshMender::Vertex> v;
  std::vector<unsigned> idx, map;
  const float faces[6][3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
                                {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                                {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  for (auto& f : faces) {
    unsigned b = (unsigned)v.size();
    for (int c = 0; c < 4; ++c) {
      float su = c == 1 || c == 2 ? 1.0f : -1.0f, sv = c >= 2 ? 1.0f : -1.0f;
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = f[0][k] + su * f[1][k] + sv * f[2][k];
      v.push_back(V(p[0], p[1], p[2], (su + 1) / 2, (sv + 1) / 2, f[0][0], f[0][1], f[0][2]));
    }
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  ASSERT_TRUE(Mend(v, idx, map));
  ASSERT_EQ(v.size(), 24u);
  for (int face = 0; face < 6; ++face)
    for (int c = 0; c < 4; ++c) {
      ExpectVec(v[4 * face + c].tangent, faces[face][1][0], faces[face][1][1], faces[face][1][2]);
      ExpectVec(v[4 * face + c].binormal, faces[face][2][0], faces[face][2][1], faces[face][2][2]);
    }
}

TEST(MeshMender, BadInputChangesNothing) {
  struct Case {
    std::vector<unsigned> idx;
    MeshMender::CylindricalFixOption fix;
  } cases[] = {{{0, 1, 7}, MeshMender::DONT_FIX_CYLINDRICAL},
               {{0, 1}, MeshMender::DONT_FIX_CYLINDRICAL},
               {{0, 1, 2}, MeshMender::FIX_CYLINDRICAL}};
  for (auto& c : cases) {
    std::vector<MeshMender::Vertex> v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)};
    std::vector<unsigned> idx = c.idx, map;
    MeshMender m;
    EXPECT_FALSE(m.Mend(v, idx, map, 0, 0, 0, 1, MeshMender::DONT_CALCULATE_NORMALS, MeshMender::DONT_RESPECT_SPLITS,
                        c.fix));
    EXPECT_EQ(idx, c.idx);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(v[0].w, 0.0f);
  }
}

}  // namespace
