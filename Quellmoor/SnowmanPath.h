// CSnowmanPath: a Hermite spline through control points, sampled by arc
// length and walked at a constant speed; BuildWalkMatrix turns a position and
// a heading into the snowman's root matrix.
#pragma once

#include <d3dx9math.h>

#include <vector>

class CSnowmanPath {
 public:
  struct Point {
    float time;    // s
    float length;  // cumulative, scene units
    D3DXVECTOR3 position, tangentIn, tangentOut;
  };
  struct Sample {
    float time;
    float length;
    D3DXVECTOR3 position;
  };

  // Empties points and samples.
  void Clear();
  // Appends a control point and samples the segment that it closes.
  void AddPoint(const D3DXVECTOR3& position, const D3DXVECTOR3& tangentIn, const D3DXVECTOR3& tangentOut);
  // Catmull-Rom style tangents for the interior points, end tangents scaled to
  // their segments; then Rebuild.
  void SmoothTangents();
  // Regenerates every sample and every point's length and time.
  void Rebuild();
  // Units per second; then Rebuild.
  void SetSpeed(float unitsPerSecond);
  float GetSpeed() const { return m_Speed; }
  // Interpolated between the samples around t; the last point outside them.
  D3DXVECTOR3 GetPosition(float t) const;
  // Not normalised: the step over the next 0.05 s, at the end the last tangent in.
  D3DXVECTOR3 GetDirection(float t) const;
  float GetEndTime() const { return m_Points.empty() ? 0.0f : m_Points.back().time; }
  float GetLength() const { return m_Points.empty() ? 0.0f : m_Points.back().length; }
  int GetPointCount() const { return static_cast<int>(m_Points.size()); }
  const Point& GetPoint(int index) const { return m_Points[index]; }
  const std::vector<Sample>& GetSamples() const { return m_Samples; }

 private:
  // Appends the samples of the segment a-b at s = first, first + 0.01, ... 1.
  float SampleSegment(const Point& a, const Point& b, float first, float length);
  float TimeOf(float length) const { return m_Speed > 0.0f ? length / m_Speed : 0.0f; }

  std::vector<Point> m_Points;
  std::vector<Sample> m_Samples;
  float m_Speed = 800.0f;
};

// Rows: side, forward, up, position. A direction with no horizontal length
// keeps the heading rows of `heading` (identity when null).
D3DXMATRIX BuildWalkMatrix(const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
                           const D3DXMATRIX* heading = nullptr);
