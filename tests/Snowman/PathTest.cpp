// The snowman's spline path and walk matrix, without a scene.
#include <gtest/gtest.h>

#include <cmath>

#include "SnowmanPath.h"

namespace {

D3DXVECTOR3 V(float x, float y, float z) { return D3DXVECTOR3(x, y, z); }

float Dist(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

// Two segments of equal chord, about 1414.2 units each, bending at the middle point. AddPoint
// takes the position, the tangent in and the tangent out. The middle tangents are left at zero
// because SmoothTangents derives them from the neighbours, so it has to run after the last point
// is added.
CSnowmanPath ThreePoints(float speed) {
  CSnowmanPath p;
  p.SetSpeed(speed);
  p.AddPoint(V(0, 0, 0), V(0, 0, 0), V(1000, 0, 0));
  p.AddPoint(V(1000, 1000, 0), V(0, 0, 0), V(0, 0, 0));
  p.AddPoint(V(0, 2000, 0), V(-1, 0, 0), V(-1, 0, 0));
  p.SmoothTangents();
  return p;
}

TEST(SnowmanPath, PointTimesAreLengthsOverTheSpeed) {
  for (float speed : {800.0f, 250.0f}) {
    const CSnowmanPath p = ThreePoints(speed);
    ASSERT_EQ(p.GetPointCount(), 3);
    EXPECT_EQ(p.GetPoint(0).time, 0.0f);
    EXPECT_EQ(p.GetPoint(0).length, 0.0f);
    float chords = 0.0f;
    const auto& s = p.GetSamples();
    // Each segment is sampled from 0 to 100 inclusive, so the joint is stored twice, as samples
    // 100 and 101.
    ASSERT_EQ(s.size(), 202u);  // 101 a segment
    for (size_t i = 1; i < s.size(); ++i) {
      EXPECT_GE(s[i].time, s[i - 1].time);
      chords += Dist(s[i].position, s[i - 1].position);
    }
    for (int i = 1; i < 3; ++i) EXPECT_NEAR(p.GetPoint(i).time, p.GetPoint(i).length / speed, 1e-5f);
    EXPECT_NEAR(p.GetLength(), chords, 0.5f);
    // A curve through the points can't be shorter than the straight lines between them, about
    // 2828.4 units; the 1.0 leaves room for rounding.
    EXPECT_GT(p.GetLength(), Dist(V(0, 0, 0), V(1000, 1000, 0)) + Dist(V(1000, 1000, 0), V(0, 2000, 0)) - 1.0f);
  }
}

TEST(SnowmanPath, SmoothedTangents) {
  const CSnowmanPath p = ThreePoints(800);
  // The ends keep their direction and take their segment's length; the middle
  // one is half the chord of its neighbours.
  EXPECT_NEAR(p.GetPoint(0).tangentOut.x, std::sqrt(2.0f) * 1000, 0.1f);
  EXPECT_NEAR(p.GetPoint(0).tangentOut.y, 0, 1e-3f);
  EXPECT_NEAR(p.GetPoint(1).tangentIn.x, 0, 1e-3f);
  // Half of (0, 2000, 0) - (0, 0, 0) is (0, 1000, 0), the same going in and out, which keeps the
  // walk free of a kink at the joint.
  EXPECT_NEAR(p.GetPoint(1).tangentOut.y, 1000, 1e-3f);
  EXPECT_NEAR(p.GetPoint(2).tangentIn.x, -std::sqrt(2.0f) * 1000, 0.1f);
}

TEST(SnowmanPath, PositionBetweenSamplesAndAtTheEnds) {
  const CSnowmanPath p = ThreePoints(800);
  const auto& s = p.GetSamples();
  // At a sample's time that sample is the lower neighbour.
  const auto& r = s[50];
  EXPECT_LT(Dist(p.GetPosition(r.time), r.position), 1e-3f);
  // Half-way between two samples: their midpoint.
  const float mid = (s[60].time + s[61].time) / 2;
  EXPECT_LT(Dist(p.GetPosition(mid), (s[60].position + s[61].position) * 0.5f), 1e-2f);
  // Across two samples of equal time (a segment's first sample repeats its
  // point) no division happens and the result is finite.
  EXPECT_EQ(s[100].time, s[101].time);
  const D3DXVECTOR3 joint = p.GetPosition(s[101].time);
  EXPECT_TRUE(std::isfinite(joint.x + joint.y + joint.z));
  EXPECT_LT(Dist(joint, V(1000, 1000, 0)), 1.0f);
  // Before the first sample and from the last on: the last point.
  for (float t : {-1.0f, p.GetEndTime(), p.GetEndTime() + 5})
    EXPECT_LT(Dist(p.GetPosition(t), V(0, 2000, 0)), 1e-3f) << t;
  // Time 0 is not before the first sample, so it gives the first point; only negative times fall
  // through to the last one.
  EXPECT_LT(Dist(p.GetPosition(0.0f), V(0, 0, 0)), 1e-3f);
}

TEST(SnowmanPath, DirectionLooksAheadThenTakesTheLastTangent) {
  const CSnowmanPath p = ThreePoints(800);
  const D3DXVECTOR3 d = p.GetDirection(0.3f);
  // The look-ahead is 0.05 s and the result is the plain difference, not a unit vector: at speed
  // 800 it is about 40 units long.
  const D3DXVECTOR3 step = p.GetPosition(0.35f) - p.GetPosition(0.3f);
  EXPECT_LT(Dist(d, step), 1e-3f);
  // Looking ahead from the end would subtract the last point from itself and give no direction,
  // hence the tangent.
  const D3DXVECTOR3 end = p.GetDirection(p.GetEndTime());
  EXPECT_LT(Dist(end, p.GetPoint(2).tangentIn), 1e-3f);
}

// Without a segment there is no length and the end time is 0, so each time asked for here is
// already at the end. The direction is the incoming tangent, not the outgoing (1, 0, 0), and
// smoothing must leave it unchanged although there is no neighbour.
TEST(SnowmanPath, OnePointPath) {
  CSnowmanPath p;
  p.AddPoint(V(5, 6, 7), V(0, 3, 0), V(1, 0, 0));
  p.SmoothTangents();
  EXPECT_EQ(p.GetEndTime(), 0.0f);
  for (float t : {0.0f, 1.0f, 100.0f}) {
    EXPECT_LT(Dist(p.GetPosition(t), V(5, 6, 7)), 1e-6f);
    EXPECT_LT(Dist(p.GetDirection(t), V(0, 3, 0)), 1e-6f);
  }
}

TEST(SnowmanPath, WalkMatrixIsOrthonormalWithForwardAlongTheDirection) {
  // The directions are not normalized: (3, -4, 0) has length 5, and the last one is both tiny and
  // steeply downward, which tests the scaling and the upright side together.
  const D3DXVECTOR3 dirs[] = {V(0, 1, 0), V(3, -4, 0), V(-1, -1, 0.5f), V(0.001f, 0, -0.002f)};
  for (const D3DXVECTOR3& d : dirs) {
    const D3DXMATRIX m = BuildWalkMatrix(V(10, 20, 30), d);
    // The rows are the axes: side, forward and up, with the position in the fourth row.
    const D3DXVECTOR3 r[3] = {V(m._11, m._12, m._13), V(m._21, m._22, m._23), V(m._31, m._32, m._33)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(D3DXVec3Length(&r[i]), 1.0f, 1e-5f);
      for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(D3DXVec3Dot(&r[i], &r[j]), 0.0f, 1e-5f);
    }
    D3DXVECTOR3 u;
    D3DXVec3Normalize(&u, &d);
    EXPECT_NEAR(D3DXVec3Dot(&r[1], &u), 1.0f, 1e-5f);
    EXPECT_GT(r[2].z, 0.0f);             // upright
    EXPECT_NEAR(r[0].z, 0.0f, 1e-6f);    // the side stays level
    EXPECT_EQ(D3DXVECTOR4(m._41, m._42, m._43, m._44), D3DXVECTOR4(10, 20, 30, 1));
  }
}

TEST(SnowmanPath, WalkMatrixWithoutDirectionKeepsTheHeading) {
  D3DXMATRIX heading;
  D3DXMatrixRotationZ(&heading, 0.7f);
  // A purely vertical direction counts as none, because no level side vector can be derived from
  // it. The rotation is then taken from the heading, while the position still comes from the first
  // argument.
  for (const D3DXVECTOR3& d : {V(0, 0, 0), V(0, 0, 5)}) {
    const D3DXMATRIX m = BuildWalkMatrix(V(1, 2, 3), d, &heading);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m(i, j), heading(i, j));
    EXPECT_EQ(D3DXVECTOR3(m._41, m._42, m._43), V(1, 2, 3));
  }
}

}  // namespace
