// Debug shapes built from the overlay's lines and triangles.
#include <cmath>

#include "Graphics/DebugInfo.h"

namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);  // the zero vector stays zero
  return out;
}

// Reference axes for building directions perpendicular to a given one. Two are needed because the
// cross product with a parallel axis is zero.
const D3DXVECTOR3 kY(0, 1, 0), kZ(0, 0, 1);

}  // namespace

// The corners must come as two rings, c0 to c3 and c4 to c7, with c4 opposite c0 and so on. The
// table lists the four edges of each ring, then the four that join them.
void CDebugInfo::AddBoxCorners(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2,
                               const D3DXVECTOR3& c3, const D3DXVECTOR3& c4, const D3DXVECTOR3& c5,
                               const D3DXVECTOR3& c6, const D3DXVECTOR3& c7, const D3DXCOLOR& color) {
  const D3DXVECTOR3* c[8] = {&c0, &c1, &c2, &c3, &c4, &c5, &c6, &c7};
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
  for (const auto& e : kEdges) AddLine(*c[e[0]], *c[e[1]], color);
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                        const D3DXCOLOR& color) {
  D3DXVECTOR3 h = size / 2;
  // The ring at +z comes first, then the one at -z in the same order, so corners i and i + 4
  // differ only in z, as AddBoxCorners expects.
  D3DXVECTOR3 local[8] = {{-h.x, -h.y, +h.z}, {-h.x, +h.y, +h.z}, {+h.x, +h.y, +h.z}, {+h.x, -h.y, +h.z},
                          {-h.x, -h.y, -h.z}, {-h.x, +h.y, -h.z}, {+h.x, +h.y, -h.z}, {+h.x, -h.y, -h.z}};
  D3DXVECTOR3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Transforms as a direction: the matrix's translation is ignored and the position comes from
    // centre alone, while a scale in the matrix still changes the size.
    D3DXVec3TransformNormal(&c[i], &local[i], &orientation);
    c[i] += centre;
  }
  AddBoxCorners(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], color);
}

void CDebugInfo::AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ,
                            const D3DXCOLOR& color) {
  float x0 = centre.x - sizeX / 2, x1 = centre.x + sizeX / 2;
  float y0 = centre.y - sizeY / 2, y1 = centre.y + sizeY / 2;
  float z0 = centre.z - sizeZ / 2, z1 = centre.z + sizeZ / 2;
  // Four edges for the top and four for the bottom; the loop after this adds the four uprights,
  // twelve lines in all.
  for (float y : {y1, y0}) {
    AddLine(D3DXVECTOR3(x0, y, z0), D3DXVECTOR3(x1, y, z0), color);
    AddLine(D3DXVECTOR3(x1, y, z0), D3DXVECTOR3(x1, y, z1), color);
    AddLine(D3DXVECTOR3(x1, y, z1), D3DXVECTOR3(x0, y, z1), color);
    AddLine(D3DXVECTOR3(x0, y, z1), D3DXVECTOR3(x0, y, z0), color);
  }
  for (float x : {x0, x1})
    for (float z : {z0, z1}) AddLine(D3DXVECTOR3(x, y0, z), D3DXVECTOR3(x, y1, z), color);
}

void CDebugInfo::AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& axis, float radius, const D3DXCOLOR& color) {
  // The circle is spanned by u and w, both perpendicular to axis. Near +z the cross product with
  // kZ shrinks towards zero, so kY takes over.
  D3DXVECTOR3 u = axis.z > 0.9f ? Cross(axis, kY) : Cross(axis, kZ);
  D3DXVECTOR3 w = Cross(axis, u);
  float a = 0;
  D3DXVECTOR3 previous = centre + radius * (u * std::cos(a) + w * std::sin(a));
  for (int k = 0; k < 40; ++k) {
    // A fortieth of a full turn in radians, so the 40 segments close the circle. A different
    // segment count needs a matching step.
    a += 0.15707963f;
    D3DXVECTOR3 next = centre + radius * (u * std::cos(a) + w * std::sin(a));
    AddLine(previous, next, color);
    previous = next;
  }
}

void CDebugInfo::AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color) {
  // For these unit coordinate axes u and w also have length 1, so the three circles have exactly
  // the given radius.
  AddCircle(centre, D3DXVECTOR3(1, 0, 0), radius, color);
  AddCircle(centre, D3DXVECTOR3(0, 1, 0), radius, color);
  AddCircle(centre, D3DXVECTOR3(0, 0, 1), radius, color);
}

void CDebugInfo::AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                         const D3DXCOLOR& color) {
  // The tip lies at length times the length of direction, so direction should be a unit vector.
  // The rim vectors below are normalised separately.
  D3DXVECTOR3 tip = base + direction * length;
  D3DXVECTOR3 u = Normalize(Cross(direction, kY));
  D3DXVECTOR3 w = Normalize(Cross(direction, u));
  D3DXVECTOR3 previous;
  // Step 0 only sets the first rim point and its line to the tip. Step 20 comes back round to it,
  // so 21 steps give 20 rim segments.
  for (int i = 0; i <= 20; ++i) {
    float a = i * 0.31415927f;
    D3DXVECTOR3 rim = base + u * (radius * std::cos(a)) + w * (radius * std::sin(a));
    if (i > 0) AddLine(previous, rim, color);
    AddLine(tip, rim, color);
    previous = rim;
  }
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length, float radius,
                             bool spokesToTop, bool spokesToBase, const D3DXCOLOR& color, float startAngle) {
  D3DXVECTOR3 u = axis.z > 0.9f ? Cross(axis, kY) : Cross(axis, kZ);
  D3DXVECTOR3 w = Cross(axis, u);
  D3DXVECTOR3 up = axis * length;
  // Gives a point on the lower rim; adding up moves it to the upper rim.
  auto ring = [&](float a) { return base + radius * (u * std::cos(a) + w * std::sin(a)); };
  float a = startAngle;
  // Eighty steps of a full turn divided by 80. startAngle only turns the points at which segments
  // and uprights begin. Each step adds three lines, and one more for each kind of spoke, both of
  // which start at the centre of the base.
  for (int i = 0; i < 80; ++i) {
    float next = a + 0.07853982f;
    D3DXVECTOR3 b0 = ring(a), b1 = ring(next);
    AddLine(b0, b1, color);
    if (spokesToBase) AddLine(base, b0, color);
    AddLine(b0 + up, b1 + up, color);
    if (spokesToTop) AddLine(base, b0 + up, color);
    AddLine(b0, b0 + up, color);
    a = next;
  }
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& centre, float width, float height, int32_t cellsX, int32_t cellsY,
                         const D3DXCOLOR& color) {
  // Keeps the divisions by the cell counts below from dividing by zero.
  if (cellsX < 1 || cellsY < 1) return;
  for (int32_t i = 0; i <= cellsX; ++i) {
    // Four cells have five lines: with centre 0 and width 10 they stand at -5, -2.5, 0, 2.5 and 5.
    // The product with width is already a float, so no fraction is lost.
    float x = centre.x - width / 2 + i * width / cellsX;
    AddLine(D3DXVECTOR3(x, centre.y + height / 2, centre.z), D3DXVECTOR3(x, centre.y - height / 2, centre.z), color);
  }
  for (int32_t j = 0; j <= cellsY; ++j) {
    float y = centre.y - height / 2 + j * height / cellsY;
    AddLine(D3DXVECTOR3(centre.x + width / 2, y, centre.z), D3DXVECTOR3(centre.x - width / 2, y, centre.z), color);
  }
}

void CDebugInfo::AddDiamond(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& color) {
  float h = size / 2;
  D3DXVECTOR3 c[4] = {{centre.x - h, centre.y - h, centre.z},
                      {centre.x + h, centre.y - h, centre.z},
                      {centre.x + h, centre.y + h, centre.z},
                      {centre.x - h, centre.y + h, centre.z}};
  for (int i = 0; i < 4; ++i) AddLine(c[i], c[(i + 1) % 4], color);
  // The square lies in the xy plane and the two points above and below it on z. For size 2 the
  // corners are 1 from the centre along x and y, and the points 1.5 along z.
  D3DXVECTOR3 top = centre + D3DXVECTOR3(0, 0, 1.5f * h), bottom = centre - D3DXVECTOR3(0, 0, 1.5f * h);
  for (const D3DXVECTOR3& corner : c) {
    AddLine(corner, top, color);
    AddLine(corner, bottom, color);
  }
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color) {
  // With from equal to to every direction is zero and the triangles collapse.
  D3DXVECTOR3 d = Normalize(to - from);
  D3DXVECTOR3 u = d.z < 0.99f ? Normalize(Cross(d, kZ)) : Normalize(Cross(d, kY));
  D3DXVECTOR3 w = Normalize(Cross(d, u));
  // The tip reaches one unit beyond to, so the arrow is longer than the given distance. Head and
  // shaft widths are fixed at 1 and 0.2 units, whatever its length.
  D3DXVECTOR3 tip = to + d;
  AddTriangle(to - u / 2, to + u / 2, tip, color);
  AddTriangle(to - w / 2, to + w / 2, tip, color);
  // Each strip of the shaft consists of two triangles. One strip lies along u and one along w, at
  // right angles, so the arrow stays visible when one of them is seen edge-on.
  AddTriangle(from - u / 10, from + u / 10, to + u / 10, color);
  AddTriangle(to + u / 10, to - u / 10, from - u / 10, color);
  AddTriangle(from - w / 10, from + w / 10, to + w / 10, color);
  AddTriangle(to + w / 10, to - w / 10, from - w / 10, color);
}
