// Where a line first meets a mesh (all triangles, or a triangle octree), and
// the small geometric helpers: triangle and cube, sphere and box, angles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/DebugInfo.h"
#include "Scene/Mesh.h"

namespace {

// Finds where a line meets a mesh and supplies the geometric tests for it. BuildPickTree copies
// the vertex positions, and BuildPickTreeNode then splits a cube around the mesh into eighths,
// using TriangleIntersectsUnitCube to hand each child its triangles. Pick carries the line into
// local space and walks that tree; without a tree it scans the index buffer in world space and
// keeps the nearest hit. The tree stores indices into m_PickPositions, so the two must be rebuilt
// together. The sphere and angle helpers keep no state.
constexpr float kMax = 3.4028235e38f;
constexpr float kPi = 3.1415927f;

D3DXVECTOR3 Position(const uint8_t* vertices, uint32_t stride, uint32_t i) {
  D3DXVECTOR3 p;
  std::memcpy(&p, vertices + (size_t)i * stride, sizeof(p));
  return p;
}

// ---- Triangle and unit cube ----

// Bits of the six face planes a point lies outside of.
int FacePlanes(const D3DXVECTOR3& p) {
  // The cube spans -0.5 to 0.5 on each axis, and a point on a face counts as inside. (0.7, 0,
  // -0.9) gives 0x01 | 0x20 = 0x21.
  int outcode = 0;
  if (p.x > 0.5f) outcode |= 0x01;
  if (p.x < -0.5f) outcode |= 0x02;
  if (p.y > 0.5f) outcode |= 0x04;
  if (p.y < -0.5f) outcode |= 0x08;
  if (p.z > 0.5f) outcode |= 0x10;
  if (p.z < -0.5f) outcode |= 0x20;
  return outcode;
}

// Bits of the twelve edge planes.
int BevelTwo(const D3DXVECTOR3& p) {
  // Each plane touches the cube along one edge: (0.5, 0.5, z) sums to exactly 1 and sets no bit,
  // while (0.7, 0.6, 0) sums to 1.3 and sets 0x001.
  int outcode = 0;
  if (p.x + p.y > 1.0f) outcode |= 0x001;
  if (p.x - p.y > 1.0f) outcode |= 0x002;
  if (-p.x + p.y > 1.0f) outcode |= 0x004;
  if (-p.x - p.y > 1.0f) outcode |= 0x008;
  if (p.x + p.z > 1.0f) outcode |= 0x010;
  if (p.x - p.z > 1.0f) outcode |= 0x020;
  if (-p.x + p.z > 1.0f) outcode |= 0x040;
  if (-p.x - p.z > 1.0f) outcode |= 0x080;
  if (p.y + p.z > 1.0f) outcode |= 0x100;
  if (p.y - p.z > 1.0f) outcode |= 0x200;
  if (-p.y + p.z > 1.0f) outcode |= 0x400;
  if (-p.y - p.z > 1.0f) outcode |= 0x800;
  return outcode;
}

// Bits of the eight corner planes.
int BevelThree(const D3DXVECTOR3& p) {
  int outcode = 0;
  if (p.x + p.y + p.z > 1.5f) outcode |= 0x01;
  if (p.x + p.y - p.z > 1.5f) outcode |= 0x02;
  if (p.x - p.y + p.z > 1.5f) outcode |= 0x04;
  if (p.x - p.y - p.z > 1.5f) outcode |= 0x08;
  if (-p.x + p.y + p.z > 1.5f) outcode |= 0x10;
  if (-p.x + p.y - p.z > 1.5f) outcode |= 0x20;
  if (-p.x - p.y + p.z > 1.5f) outcode |= 0x40;
  if (-p.x - p.y - p.z > 1.5f) outcode |= 0x80;
  return outcode;
}

D3DXVECTOR3 Lerp(float t, const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a + t * (b - a); }

// Whether the segment p1 → p2, whose ends straddle the face planes of mask,
// meets a face of the cube.
bool CheckPoint(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, int mask) {
  // The mask leaves out the plane being crossed, since rounding may put p a hair beyond it; the
  // other five decide whether p is on the face.
  D3DXVECTOR3 p = Lerp(alpha, p1, p2);
  return (FacePlanes(p) & mask) == 0;
}

bool CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, int outcodeDiff) {
  // The caller has checked that the two outcodes share no bit, so a bit here means exactly one end
  // is outside that plane and the divisor is not zero. From x = 0 to x = 2, alpha is 0.5 / 2 =
  // 0.25.
  if ((0x01 & outcodeDiff) && CheckPoint(p1, p2, (0.5f - p1.x) / (p2.x - p1.x), 0x3e)) return true;
  if ((0x02 & outcodeDiff) && CheckPoint(p1, p2, (-0.5f - p1.x) / (p2.x - p1.x), 0x3d)) return true;
  if ((0x04 & outcodeDiff) && CheckPoint(p1, p2, (0.5f - p1.y) / (p2.y - p1.y), 0x3b)) return true;
  if ((0x08 & outcodeDiff) && CheckPoint(p1, p2, (-0.5f - p1.y) / (p2.y - p1.y), 0x37)) return true;
  if ((0x10 & outcodeDiff) && CheckPoint(p1, p2, (0.5f - p1.z) / (p2.z - p1.z), 0x2f)) return true;
  if ((0x20 & outcodeDiff) && CheckPoint(p1, p2, (-0.5f - p1.z) / (p2.z - p1.z), 0x1f)) return true;
  return false;
}

// Which side of zero, within the tolerance, each component lies on.
int Sign3(const D3DXVECTOR3& a) {
  // A component within the tolerance of zero sets both its bits and so agrees with either sign.
  // (0.5, 0, -0.2) gives 32 for x, 2 | 16 for y and 1 for z, together 51.
  const float eps = 1e-4f;
  return (a.x < eps ? 4 : 0) | (a.x > -eps ? 32 : 0) | (a.y < eps ? 2 : 0) | (a.y > -eps ? 16 : 0) |
         (a.z < eps ? 1 : 0) | (a.z > -eps ? 8 : 0);
}

// Whether p lies in the triangle, within the tolerance.
bool PointInTriangle(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3, const D3DXVECTOR3& p) {
  D3DXVECTOR3 v1 = p1 - p, v2 = p2 - p, v3 = p3 - p, c12, c23, c31;
  D3DXVec3Cross(&c12, &v1, &v2);
  D3DXVec3Cross(&c23, &v2, &v3);
  D3DXVec3Cross(&c31, &v3, &v1);
  int s12 = Sign3(c12), s23 = Sign3(c23), s31 = Sign3(c31);
  return (s12 & s23 & s31) != 0;
}

}  // namespace

// ---- Line and triangle ----

bool IntersectLineTriangle(D3DXVECTOR3* outPoint, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                           const D3DXVECTOR3& p2, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  // Solves origin + t * direction = p0 + u * e1 + v * e2 (the Möller-Trumbore method). The signs
  // of det and t are not tested, so both sides of the triangle count, and so do points behind the
  // origin.
  D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0, h, q;
  D3DXVec3Cross(&h, &direction, &e2);
  const double det = (double)e1.x * h.x + (double)e1.y * h.y + (double)e1.z * h.z;
  // Near zero, the line is parallel to the triangle or the triangle has no area, and the divisions
  // below would be meaningless.
  if (det > -1.1920929e-7 && det < 1.1920929e-7) return false;
  D3DXVECTOR3 s = origin - p0;
  const double u = ((double)s.x * h.x + (double)s.y * h.y + (double)s.z * h.z) / det;
  if (u < 0.0 || u > 1.0) return false;
  D3DXVec3Cross(&q, &s, &e1);
  const double v = ((double)direction.x * q.x + (double)direction.y * q.y + (double)direction.z * q.z) / det;
  // p0 carries the remaining weight 1 - u - v, which must not be negative.
  if (v < 0.0 || u + v > 1.0) return false;
  const double t = ((double)e2.x * q.x + (double)e2.y * q.y + (double)e2.z * q.z) / det;
  *outPoint = origin + (float)t * direction;
  return true;
}

bool RayIntersectsBox(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax) {
  // nearT and farT bound the stretch of the ray that lies between the faces of the axes handled so
  // far. From x = -3 with direction 1, faces at -1 and 1 give 2 to 4.
  float nearT = -kMax, farT = kMax;
  const float* d = &direction.x;
  const float* o = &origin.x;
  const float* mn = &boxMin.x;
  const float* mx = &boxMax.x;
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to these faces can't enter later, so the origin must already lie between
    // them. The limit applies to the raw component, so a very short direction counts as parallel.
    if (std::fabs(d[axis]) < 1e-5f) {
      if (o[axis] < mn[axis] || o[axis] > mx[axis]) return false;
      continue;
    }
    if ((o[axis] < mn[axis] && d[axis] < 0) || (o[axis] > mx[axis] && d[axis] > 0)) return false;
    float t1 = (mn[axis] - o[axis]) / d[axis], t2 = (mx[axis] - o[axis]) / d[axis];
    if (t1 > t2) std::swap(t1, t2);
    nearT = std::max(nearT, t1);
    farT = std::min(farT, t2);
    if (nearT > farT || farT < 0) return false;
  }
  return true;
}

bool TriangleIntersectsUnitCube(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2) {
  const int v1 = FacePlanes(p0), v2 = FacePlanes(p1), v3 = FacePlanes(p2);
  if (v1 == 0 || v2 == 0 || v3 == 0) return true;
  if ((v1 & v2 & v3) != 0) return false;
  if ((BevelTwo(p0) & BevelTwo(p1) & BevelTwo(p2)) != 0) return false;
  if ((BevelThree(p0) & BevelThree(p1) & BevelThree(p2)) != 0) return false;
  if ((v1 & v2) == 0 && CheckLine(p0, p1, v1 | v2)) return true;
  if ((v1 & v3) == 0 && CheckLine(p0, p2, v1 | v3)) return true;
  if ((v2 & v3) == 0 && CheckLine(p1, p2, v2 | v3)) return true;
  // No corner is inside and no edge touches the cube, so only the triangle's interior can still
  // cut it. A plane that cuts the cube crosses at least one of the four diagonals, so those are
  // tried against it.
  D3DXVECTOR3 e1 = p0 - p1, e2 = p1 - p2, n;
  D3DXVec3Cross(&n, &e1, &e2);
  const float d = D3DXVec3Dot(&n, &p0);
  const D3DXVECTOR3 diagonals[4] = {D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, -1), D3DXVECTOR3(1, -1, 1),
                                    D3DXVECTOR3(1, -1, -1)};
  for (const D3DXVECTOR3& diagonal : diagonals) {
    const float denom = D3DXVec3Dot(&n, &diagonal);
    if (std::fabs(denom) <= 1e-4f) continue;
    const float t = d / denom;
    D3DXVECTOR3 hit = t * diagonal;
    // The components of hit are equal in size, so testing x covers y and z: t = 0.3 on (1, 1, -1)
    // gives (0.3, 0.3, -0.3).
    if (std::fabs(hit.x) <= 0.5f && PointInTriangle(p0, p1, p2, hit)) return true;
  }
  return false;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& p0,
                           const D3DXVECTOR3& p1, const D3DXVECTOR3& p2) {
  // Moving the box onto the unit cube does not change what meets what. For a box from 0 to 4, x =
  // 4 becomes (4 - 2) / 4 = 0.5. The size must not be zero on any axis.
  const D3DXVECTOR3 centre = (boxMin + boxMax) * 0.5f, size = boxMax - boxMin;
  auto Map = [&](const D3DXVECTOR3& v) {
    return D3DXVECTOR3((v.x - centre.x) / size.x, (v.y - centre.y) / size.y, (v.z - centre.z) / size.z);
  };
  return TriangleIntersectsUnitCube(Map(p0), Map(p1), Map(p2));
}

// ---- Spheres ----

bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre) {
  // Squared distance from the centre to the nearest point of the box; an axis where the centre
  // lies between the faces adds nothing. Being 3 beyond on x and 4 on y gives 25, so radius 5
  // still touches.
  float d = 0.0f;
  const float* c = &centre.x;
  const float* mn = &boxMin.x;
  const float* mx = &boxMax.x;
  for (int axis = 0; axis < 3; ++axis) {
    if (c[axis] < mn[axis]) d += (c[axis] - mn[axis]) * (c[axis] - mn[axis]);
    if (c[axis] > mx[axis]) d += (c[axis] - mx[axis]) * (c[axis] - mx[axis]);
  }
  return d <= radius * radius;
}

bool SphereIntersectsObjectBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                               const D3DXMATRIX& world, const D3DXVECTOR3& centre) {
  D3DXMATRIX inverse;
  // Without an inverse there is no local sphere to test, so the box counts as touched.
  if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return true;
  // The local radius is the length of a world z offset after the transform: with a world scale of
  // 2, radius 4 becomes 2.
  D3DXVECTOR3 c, edge, top = centre + D3DXVECTOR3(0, 0, radius);
  D3DXVec3TransformCoord(&c, &centre, &inverse);
  D3DXVec3TransformCoord(&edge, &top, &inverse);
  D3DXVECTOR3 r = edge - c;
  return SphereIntersectsBox(boxMin, boxMax, D3DXVec3Length(&r), c);
}

// ---- Angles ----

void DirectionToAngles(const D3DXVECTOR3& v, float* outYaw, float* outPitch) {
  // asin only covers directions with x >= 0, so for negative x the yaw is mirrored. (-0.6, 0.8, 0)
  // gives 0.927 and then 3.142 - 0.927 = 2.214.
  float yaw = std::asin(v.y / std::sqrt(v.x * v.x + v.y * v.y));
  // A direction along z has x = y = 0, and 0 / 0 is NaN; its yaw is set to 0.
  if (std::isnan(yaw))
    yaw = 0.0f;
  else if (v.x < 0.0f)
    yaw = kPi - yaw;
  float pitch = -std::asin(v.z);
  if (std::isnan(pitch)) pitch = 0.0f;
  if (outYaw) *outYaw = yaw;
  if (outPitch) *outPitch = pitch;
}

// Reverses DirectionToAngles: the x axis turns into (cos pitch cos yaw, cos pitch sin yaw, -sin
// pitch), hence the negated asin there. The pitch rotation has to come before the yaw.
D3DXVECTOR3* AnglesToDirection(D3DXVECTOR3* out, float yaw, float pitch) {
  D3DXMATRIX ry, rz, m;
  D3DXMatrixRotationY(&ry, pitch);
  D3DXMatrixRotationZ(&rz, yaw);
  D3DXMatrixMultiply(&m, &ry, &rz);
  D3DXVECTOR3 x(1, 0, 0);
  D3DXVec3TransformCoord(out, &x, &m);
  return out;
}

float InterpolateAngle(float a, float b, float t) {
  float d = b - a;
  // Goes the short way round: from 3.0 to -1.5, d is -4.5 and becomes 6.283 - 4.5 = 1.783. The
  // result is not wrapped back into a fixed range.
  if (std::fabs(d) > kPi) d = (d < 0 ? 1.0f : -1.0f) * (6.2831855f - std::fabs(d));
  return a + d * t;
}

D3DXVECTOR3* InterpolateDirection(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t) {
  D3DXVECTOR3 a, b;
  D3DXVec3Normalize(&a, &from);
  D3DXVec3Normalize(&b, &to);
  float yawA, pitchA, yawB, pitchB;
  DirectionToAngles(a, &yawA, &pitchA);
  DirectionToAngles(b, &yawB, &pitchB);
  return AnglesToDirection(out, InterpolateAngle(yawA, yawB, t), InterpolateAngle(pitchA, pitchB, t));
}

// ---- Pick tree ----

PickTreeNode BuildPickTreeNode(float edge, const D3DXVECTOR3& centre, const std::vector<uint32_t>& triangles,
                               const std::vector<D3DXVECTOR3>& positions, int depth) {
  PickTreeNode node;
  node.centre = centre;
  node.edge = edge;
  std::vector<uint32_t> list;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    D3DXVECTOR3 p[3];
    // This turns the node's cube into the unit cube. A triangle is listed in each child it
    // touches, so several leaves may hold it.
    for (int k = 0; k < 3; ++k) p[k] = (positions[triangles[t + k]] - centre) / edge;
    if (TriangleIntersectsUnitCube(p[0], p[1], p[2])) list.insert(list.end(), &triangles[t], &triangles[t] + 3);
  }
  // The list has three indices per triangle, so 3 means a single triangle. The depth limit ends
  // the recursion where triangles share a vertex, since they meet in one cell however small it
  // gets; at depth 6 the edge is 1/64 of the root's.
  if (list.size() <= 3 || depth >= 6) {
    node.triangles = std::move(list);
    return node;
  }
  static const int signs[8][3] = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                  {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
  node.children.reserve(8);
  for (const auto& s : signs) {
    // With edge 8 around 0, the child centres lie at plus or minus 2 with edge 4, so the eight
    // fill the parent exactly.
    D3DXVECTOR3 c = centre + D3DXVECTOR3((float)s[0], (float)s[1], (float)s[2]) * (edge / 4.0f);
    node.children.push_back(BuildPickTreeNode(edge / 2.0f, c, list, positions, depth + 1));
  }
  return node;
}

bool PickTreeNode::Intersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                             const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* outPoint) const {
  const D3DXVECTOR3 half(edge / 2.0f, edge / 2.0f, edge / 2.0f);
  if (!RayIntersectsBox(direction, origin, centre - half, centre + half)) return false;
  // BuildPickTreeNode leaves this list empty in a node with children, so a non-empty list marks a
  // leaf.
  if (!triangles.empty()) {
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
      if (IntersectLineTriangle(outPoint, positions[triangles[t]], positions[triangles[t + 1]],
                                positions[triangles[t + 2]], origin, direction))
        return true;
    }
    return false;
  }
  if (children.empty()) return false;
  // Children are tried from the nearest centre outwards and the first hit ends the search, so this
  // order decides which hit is returned.
  std::vector<std::pair<float, size_t>> order;
  order.reserve(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    D3DXVECTOR3 d = children[i].centre - origin;
    order.emplace_back(D3DXVec3Length(&d), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [distance, i] : order)
    if (children[i].Intersect(origin, direction, positions, outPoint)) return true;
  return false;
}

void Mesh::BuildPickTree() {
  m_PickPositions.clear();
  const uint32_t count = m_Stride ? std::min<uint32_t>(m_NumVertices, (uint32_t)(m_VertexData->size() / m_Stride)) : 0;
  m_PickPositions.reserve(count);
  for (uint32_t i = 0; i < count; ++i) m_PickPositions.push_back(Position(m_VertexData->data(), m_Stride, i));
  std::vector<uint32_t> triangles;
  for (size_t t = 0; t + 2 < m_IndexData->size(); t += 3) {
    const uint16_t* tri = m_IndexData->data() + t;
    // Building and searching the tree index the positions unchecked, so a triangle with an index
    // out of range has to be dropped here.
    if (tri[0] >= count || tri[1] >= count || tri[2] >= count) continue;
    triangles.insert(triangles.end(), {tri[0], tri[1], tri[2]});
  }
  // The root cube is centred on the local origin, so half its edge is the largest corner
  // coordinate: x from 2 to 10, with smaller y and z, gives m = 10 and edge 20.
  float m = 0.0f;
  for (const D3DXVECTOR3& c : m_BoxCorners) m = std::max({m, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  m_PickTree = BuildPickTreeNode(2.0f * m, D3DXVECTOR3(0, 0, 0), triangles, m_PickPositions, 0);
}

bool Mesh::Pick(D3DXVECTOR3* outPoint, uint32_t* outTriangle, const D3DXVECTOR3& origin,
                const D3DXVECTOR3& direction, const D3DXMATRIX& world) const {
  if (m_PickTree.IsPresent()) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return false;
    D3DXVECTOR3 o, d, hit;
    D3DXVec3TransformCoord(&o, &origin, &inverse);
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &world);
    D3DXVec3TransformNormal(&d, &direction, &transposed);
    if (!m_PickTree.Intersect(o, d, m_PickPositions, &hit)) return false;
    D3DXVec3TransformCoord(outPoint, &hit, &world);
    return true;
  }
  if (!m_VertexBuffer || !m_IndexBuffer) return false;
  auto* vertices = static_cast<const uint8_t*>(m_VertexBuffer->GetData(false));
  auto* indices = static_cast<const uint16_t*>(m_IndexBuffer->GetData(false));
  if (!vertices || !indices) return false;
  const uint32_t vertexCount = std::min<uint32_t>(m_NumVertices, m_VertexBuffer->GetSize() / std::max(1u, m_Stride));
  const size_t triangleCount = std::min<size_t>(m_IndexData->size(), m_IndexBuffer->GetSize() / 2) / 3;
  bool found = false;
  float best = kMax;
  for (size_t t = 0; t < triangleCount; ++t) {
    D3DXVECTOR3 p[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      uint16_t index = indices[3 * t + k];
      if (index >= vertexCount) {
        valid = false;
        break;
      }
      D3DXVECTOR3 local = Position(vertices, m_Stride, index);
      D3DXVec3TransformCoord(&p[k], &local, &world);
    }
    D3DXVECTOR3 hit;
    if (!valid || !IntersectLineTriangle(&hit, p[0], p[1], p[2], origin, direction)) continue;
    D3DXVECTOR3 d = hit - origin;
    const float distance = D3DXVec3Length(&d);
    // Of two equally near triangles the first one is kept.
    if (distance < best) {
      best = distance;
      *outPoint = hit;
      if (outTriangle) *outTriangle = (uint32_t)t;
      found = true;
    }
  }
  return found;
}

void Mesh::DrawPickTree(const D3DXMATRIX& matrix) const {
  CDebugInfo& debug = CDebugInfo::GetInstance();
  std::vector<const PickTreeNode*> stack{&m_PickTree};
  while (!stack.empty()) {
    const PickTreeNode* node = stack.back();
    stack.pop_back();
    if (!node->triangles.empty()) {
      const float h = node->edge / 2.0f;
      D3DXVECTOR3 c[8];
      for (int i = 0; i < 8; ++i) {
        // Bit 0 of i picks the side in x, bit 1 in y and bit 2 in z, so corner 5 is (h, -h, h).
        // The edges join corners whose numbers differ in one bit.
        D3DXVECTOR3 p = node->centre + D3DXVECTOR3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
        D3DXVec3TransformCoord(&c[i], &p, &matrix);
      }
      const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
      for (const auto& e : edges) debug.AddLine(c[e[0]], c[e[1]], D3DXCOLOR(1, 1, 1, 1));
    }
    for (const PickTreeNode& child : node->children) stack.push_back(&child);
  }
}
