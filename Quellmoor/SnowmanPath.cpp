/*
 * Turns control points into a dense table of positions with their cumulative length and time, so
 * that moving at constant speed becomes a lookup by time. AddPoint extends the table one segment
 * at a time, while SmoothTangents and SetSpeed change values the table depends on and so rebuild
 * it. GetPosition interpolates in the table, GetDirection takes the difference of two positions,
 * and BuildWalkMatrix makes an orientation from the result.
 */
#include "SnowmanPath.h"

#include <algorithm>
#include <cmath>

// The speed is kept for the next path.
void CSnowmanPath::Clear() {
  m_Points.clear();
  m_Samples.clear();
}

float CSnowmanPath::SampleSegment(const Point& a, const Point& b, float first, float length) {
  D3DXVECTOR3 previous = a.position;
  // s grows in single precision, as the walk's timing was tuned with it.
  for (float s = first; s <= 1.0001f; s += 0.01f) {
    D3DXVECTOR3 p;
    D3DXVec3Hermite(&p, &a.position, &a.tangentOut, &b.position, &b.tangentIn, std::min(s, 1.0f));
    const D3DXVECTOR3 step = p - previous;
    // Adds up straight chords, a close approximation of the arc length at this step size.
    length += D3DXVec3Length(&step);
    previous = p;
    m_Samples.push_back({TimeOf(length), length, p});
  }
  return length;
}

void CSnowmanPath::AddPoint(const D3DXVECTOR3& position, const D3DXVECTOR3& tangentIn,
                            const D3DXVECTOR3& tangentOut) {
  Point p{0.0f, 0.0f, position, tangentIn, tangentOut};
  if (!m_Points.empty()) {
    const Point& a = m_Points.back();
    // Starts at 0.01 because s = 0 would repeat the end of the previous segment. The reference `a`
    // points into m_Points, so push_back, which may reallocate, has to follow its last use.
    p.length = SampleSegment(a, p, 0.01f, a.length);
    p.time = TimeOf(p.length);
  }
  m_Points.push_back(p);
}

void CSnowmanPath::SmoothTangents() {
  const size_t n = m_Points.size();
  auto scaled = [](const D3DXVECTOR3& v, float length) {
    D3DXVECTOR3 u;
    // A zero tangent has no direction to scale and stays zero.
    if (D3DXVec3Length(&v) <= 0.0f) return v;
    D3DXVec3Normalize(&u, &v);
    return u * length;
  };
  if (n >= 2) {
    const D3DXVECTOR3 d = m_Points[1].position - m_Points[0].position;
    m_Points[0].tangentOut = scaled(m_Points[0].tangentOut, D3DXVec3Length(&d));
  }
  // Written as i + 1 < n because n - 1 would wrap round for an empty path. For points at x = 0,
  // 400 and 1000 the middle tangent is 500, and the first end tangent gets length 400.
  for (size_t i = 1; i + 1 < n; ++i) {
    const D3DXVECTOR3 t = (m_Points[i + 1].position - m_Points[i - 1].position) * 0.5f;
    m_Points[i].tangentIn = m_Points[i].tangentOut = t;
  }
  if (n >= 2) {
    const D3DXVECTOR3 d = m_Points[n - 1].position - m_Points[n - 2].position;
    m_Points[n - 1].tangentIn = scaled(m_Points[n - 1].tangentIn, D3DXVec3Length(&d));
  }
  Rebuild();
}

void CSnowmanPath::Rebuild() {
  m_Samples.clear();
  // Must precede the reserve, where size() - 1 would wrap round.
  if (m_Points.empty()) return;
  m_Samples.reserve((m_Points.size() - 1) * 101);
  m_Points[0].length = 0.0f;
  m_Points[0].time = 0.0f;
  float length = 0.0f;
  for (size_t i = 1; i < m_Points.size(); ++i) {
    // Starting at s = 0 gives 101 samples per segment and one at time 0, which lets GetPosition(0)
    // find a sample on either side.
    length = SampleSegment(m_Points[i - 1], m_Points[i], 0.0f, length);
    m_Points[i].length = length;
    m_Points[i].time = TimeOf(length);
  }
}

void CSnowmanPath::SetSpeed(float unitsPerSecond) {
  m_Speed = unitsPerSecond;
  // Lengths stay the same, but the stored times depend on the speed: 1600 units take 2 s at 800.
  Rebuild();
}

D3DXVECTOR3 CSnowmanPath::GetPosition(float t) const {
  if (m_Points.empty()) return D3DXVECTOR3(0, 0, 0);
  // The samples are ordered by time: q is the first one after t.
  auto q = std::upper_bound(m_Samples.begin(), m_Samples.end(), t,
                            [](float value, const Sample& s) { return value < s.time; });
  if (q == m_Samples.begin() || q == m_Samples.end()) return m_Points.back().position;
  const Sample& r = *(q - 1);
  const float span = q->time - r.time;
  // For t = 1.005 between samples at 1.00 and 1.02, d is 0.25. The guard avoids dividing by a
  // nearly zero span.
  const float d = span > 1e-5f ? (t - r.time) / span : 0.0f;
  return r.position * (1.0f - d) + q->position * d;
}

D3DXVECTOR3 CSnowmanPath::GetDirection(float t) const {
  if (m_Points.empty()) return D3DXVECTOR3(0, 0, 0);
  // Past the end both positions would be the last point and their difference zero, so the final
  // tangent supplies the heading.
  if (t >= m_Points.back().time) return m_Points.back().tangentIn;
  return GetPosition(t + 0.05f) - GetPosition(t);
}

D3DXMATRIX BuildWalkMatrix(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, const D3DXMATRIX* heading) {
  D3DXMATRIX m;
  // The finite test is needed as well, since a NaN makes the length comparison false.
  if (std::hypot(direction.x, direction.y) < 1e-6f || !std::isfinite(direction.x + direction.y + direction.z)) {
    if (heading)
      m = *heading;
    else
      D3DXMatrixIdentity(&m);
  } else {
    // Side lies level, at right angles to the heading, so he can pitch but not roll. Heading (0,
    // 1, 0) gives side (1, 0, 0) and up (0, 0, 1), the identity rotation.
    D3DXVECTOR3 side(direction.y, -direction.x, 0.0f), forward, up;
    D3DXVec3Normalize(&side, &side);
    D3DXVec3Normalize(&forward, &direction);
    D3DXVec3Cross(&up, &side, &forward);
    D3DXVec3Normalize(&up, &up);
    D3DXMatrixIdentity(&m);
    m._11 = side.x, m._12 = side.y, m._13 = side.z;
    m._21 = forward.x, m._22 = forward.y, m._23 = forward.z;
    m._31 = up.x, m._32 = up.y, m._33 = up.z;
  }
  // Written after both branches, so a borrowed `heading` contributes its rotation but not its
  // position.
  m._41 = position.x, m._42 = position.y, m._43 = position.z;
  m._14 = m._24 = m._34 = 0.0f;
  m._44 = 1.0f;
  return m;
}
