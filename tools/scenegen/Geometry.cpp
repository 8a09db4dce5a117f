/*
 * Implements row-vector matrix maths and the builder that turns simple solids into indexed
 * triangle lists. The primitives push vertices through Add, whose returned indices name the
 * corners, and pass these on to Quad or Triangle. Triangle picks the winding by comparing the
 * geometric normal with the vertex normals, so a primitive has to supply outward normals but not a
 * particular corner order. Append sends a transformed mesh down the same path. Vertices must be in
 * place before a triangle names them, and indices are 16-bit, so one builder can address at most
 * 65,536 vertices.
 */
#include "Geometry.h"

#include "Random.h"

namespace scenegen {

namespace {
// The pack frame is right-handed and the view mirrors it into the device's
// left-handed frame, so a face the camera sees clockwise has its geometric
// normal (b - a) x (c - a) pointing away from the camera.
constexpr float kFrontCrossSign = -1.0f;
}  // namespace

Mat4 Mat4::Translation(const Vec3& t) {
  Mat4 r;
  r.m[3][0] = t.x;
  r.m[3][1] = t.y;
  r.m[3][2] = t.z;
  return r;
}

Mat4 Mat4::Scale(float sx, float sy, float sz) {
  Mat4 r;
  r.m[0][0] = sx;
  r.m[1][1] = sy;
  r.m[2][2] = sz;
  return r;
}

Mat4 Mat4::RotationX(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

// The minus sign sits opposite to its place in X and Z because a positive turn here takes Z
// towards X: at a quarter turn X maps to (0, 0, -1).
Mat4 Mat4::RotationY(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Mat4 Mat4::RotationZ(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

// The axes are copied as given, so lengths other than one scale and axes that are not
// perpendicular shear.
Mat4 Mat4::FromAxes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& t) {
  Mat4 r;
  const Vec3* rows[4] = {&x, &y, &z, &t};
  for (int i = 0; i < 4; ++i) {
    r.m[i][0] = rows[i]->x;
    r.m[i][1] = rows[i]->y;
    r.m[i][2] = rows[i]->z;
    r.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  return r;
}

// Order matters: Translation({1, 0, 0}) * Scale(2, 2, 2) takes the origin to (2, 0, 0), the
// reverse product takes it to (1, 0, 0).
Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Ignores the fourth column, so the matrix must be affine, with that column at (0, 0, 0, 1).
Vec3 Mat4::Point(const Vec3& p) const {
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

Vec3 Mat4::Direction(const Vec3& d) const {
  return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
          d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

Mat4 Mat4::InverseAffine() const {
  // General 3x3 inverse, then the translation.
  const float a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0], h = m[2][1],
              i = m[2][2];
  float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A singular matrix gives an all-zero 3x3 part and translation instead of infinities; Append's
  // normals then fall back to (0, 0, 1) in Normalize.
  float inv = det != 0 ? 1.0f / det : 0.0f;
  Mat4 r;
  r.m[0][0] = (e * i - f * h) * inv;
  r.m[0][1] = (c * h - b * i) * inv;
  r.m[0][2] = (b * f - c * e) * inv;
  r.m[1][0] = (f * g - d * i) * inv;
  r.m[1][1] = (a * i - c * g) * inv;
  r.m[1][2] = (c * d - a * f) * inv;
  r.m[2][0] = (d * h - e * g) * inv;
  r.m[2][1] = (b * g - a * h) * inv;
  r.m[2][2] = (a * e - b * d) * inv;
  Vec3 t = Translation();
  // Undoes the move in the already inverted axes: for p * 2 + 5 the inverse is p * 0.5 - 2.5.
  Vec3 nt = r.Direction(t) * -1.0f;
  r.m[3][0] = nt.x;
  r.m[3][1] = nt.y;
  r.m[3][2] = nt.z;
  return r;
}

uint16_t MeshBuilder::Add(const Vertex& v) {
  vertices.push_back(v);
  return static_cast<uint16_t>(vertices.size() - 1);
}

// Only the sum of the three normals counts, so they need not agree exactly. For corners (0,0,0),
// (1,0,0), (0,1,0) with normals +Z the cross product is also +Z, the sign test fails and the
// indices are stored as a, c, b. A degenerate triangle gives zero and keeps its order.
void MeshBuilder::Triangle(uint16_t a, uint16_t b, uint16_t c) {
  const Vertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
  Vec3 g = Cross(vb.p - va.p, vc.p - va.p);
  Vec3 n = va.n + vb.n + vc.n;
  bool keep = Dot(g, n) * kFrontCrossSign >= 0;
  indices.push_back(a);
  indices.push_back(keep ? b : c);
  indices.push_back(keep ? c : b);
}

// Splits along the diagonal a-c; each half finds its own winding.
void MeshBuilder::Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  Triangle(a, b, c);
  Triangle(a, c, d);
}

// All vertices go in before the first Triangle call, which reads their transformed positions and
// normals. The other mesh must not be this one, since the loop would then walk a vector that it is
// growing.
void MeshBuilder::Append(const MeshBuilder& other, const Mat4& mat) {
  uint16_t base = static_cast<uint16_t>(vertices.size());
  Mat4 nm = mat.InverseAffine();
  for (Vertex v : other.vertices) {
    v.p = mat.Point(v.p);
    // Normals transform by the inverse transpose.
    Vec3 n = v.n;
    // Dotting with the rows of the inverse applies its transpose: under Scale(2, 1, 1) a normal
    // along (1, 1, 0) becomes (0.5, 1, 0) before normalizing.
    v.n = Normalize(Vec3(Dot(n, nm.Row(0)), Dot(n, nm.Row(1)), Dot(n, nm.Row(2))));
    vertices.push_back(v);
  }
  for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
    uint16_t a = base + other.indices[i], b = base + other.indices[i + 1], c = base + other.indices[i + 2];
    // A mirroring transform flips the winding; Triangle puts it right again.
    Triangle(a, b, c);
  }
}

void MeshBuilder::Transform(const Mat4& mat) {
  MeshBuilder copy;
  copy.Append(*this, mat);
  *this = std::move(copy);
}

// Normals and winding change together, keeping the rule that Triangle set up.
void MeshBuilder::FlipFaces() {
  for (Vertex& v : vertices) v.n = -v.n;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

// The normal comes from p0, p1 and p3, so here corner order does decide which side is the front.
// p2 should lie in their plane, as all four vertices share that normal.
void MeshBuilder::Panel(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float u0, float v0, float u1,
                        float v1) {
  Vec3 n = Normalize(Cross(p1 - p0, p3 - p0));
  uint16_t a = Add({p0, n, {u0, v0}, {}});
  uint16_t b = Add({p1, n, {u1, v0}, {}});
  uint16_t c = Add({p2, n, {u1, v1}, {}});
  uint16_t d = Add({p3, n, {u0, v1}, {}});
  Quad(a, b, c, d);
}

// Faces share no vertices, which keeps the edges hard: 24 vertices, 12 triangles. lo must be below
// hi on each axis; swapping one axis turns the normals inward.
void MeshBuilder::Box(const Vec3& lo, const Vec3& hi, float s) {
  float dx = (hi.x - lo.x) * s, dy = (hi.y - lo.y) * s, dz = (hi.z - lo.z) * s;
  // Each face counter-clockwise seen from outside.
  Panel({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, 0, 0, dx, dz);  // -Y
  Panel({hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, 0, 0, dx, dz);  // +Y
  Panel({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, 0, 0, dy, dz);  // +X
  Panel({lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, 0, 0, dy, dz);  // -X
  Panel({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, 0, 0, dx, dy);  // +Z
  Panel({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, 0, 0, dx, dy);  // -Z
}

// Needs z1 above z0: equal heights divide by zero in the slope, and the caps assume z0 is the
// lower end.
void MeshBuilder::Cylinder(float r0, float r1, float z0, float z1, int seg, bool caps, float uRepeat, float vRepeat) {
  uint16_t base = static_cast<uint16_t>(vertices.size());
  // Tilts the side normal with the taper: radii 2 and 0 over a height of 4 give 0.5, so it leans
  // upward.
  float slope = (r0 - r1) / (z1 - z0);
  // Runs to seg inclusive, because the closing column repeats the first position with a different
  // u.
  for (int i = 0; i <= seg; ++i) {
    float a = 2 * kPi * i / seg;
    float c = std::cos(a), s = std::sin(a);
    Vec3 n = Normalize(Vec3(c, s, slope));
    Add({{r0 * c, r0 * s, z0}, n, {uRepeat * i / seg, 0}, {}});
    Add({{r1 * c, r1 * s, z1}, n, {uRepeat * i / seg, vRepeat}, {}});
  }
  for (int i = 0; i < seg; ++i) {
    uint16_t a = base + 2 * i;
    Quad(a, a + 2, a + 3, a + 1);
  }
  if (caps) {
    for (int end = 0; end < 2; ++end) {
      float z = end ? z1 : z0, r = end ? r1 : r0;
      // A cone's tip has no cap.
      if (r <= 0) continue;
      Vec3 n(0, 0, end ? 1.0f : -1.0f);
      uint16_t c = Add({{0, 0, z}, n, {0.5f, 0.5f}, {}});
      for (int i = 0; i < seg; ++i) {
        float a0 = 2 * kPi * i / seg, a1 = 2 * kPi * (i + 1) / seg;
        uint16_t p = Add({{r * std::cos(a0), r * std::sin(a0), z}, n, {0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)}, {}});
        uint16_t q = Add({{r * std::cos(a1), r * std::sin(a1), z}, n, {0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1)}, {}});
        Triangle(c, p, q);
      }
    }
  }
}

void MeshBuilder::Sphere(const Vec3& c, float rx, float ry, float rz, int seg, int rings) {
  uint16_t base = static_cast<uint16_t>(vertices.size());
  for (int j = 0; j <= rings; ++j) {
    float t = kPi * j / rings;  // from the top
    for (int i = 0; i <= seg; ++i) {
      float a = 2 * kPi * i / seg;
      Vec3 d(std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t));
      Vec3 p(c.x + d.x * rx, c.y + d.y * ry, c.z + d.z * rz);
      // An ellipsoid's normal is the direction divided by the radii, not the direction itself, so
      // no radius may be zero.
      Vec3 n = Normalize(Vec3(d.x / rx, d.y / ry, d.z / rz));
      Add({p, n, {static_cast<float>(i) / seg, static_cast<float>(j) / rings}, {}});
    }
  }
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < seg; ++i) {
      uint16_t a = base + j * (seg + 1) + i;
      uint16_t b = a + seg + 1;
      // At the poles a whole ring falls on one point, so the triangle that would have no area is
      // left out, giving 2 * seg * (rings - 1) in all.
      if (j > 0) Triangle(a, b, a + 1);
      if (j < rings - 1) Triangle(a + 1, b, b + 1);
    }
}

void MeshBuilder::LumpySphere(const Vec3& c, float r, int seg, int rings, float bump, uint32_t seed) {
  size_t first = vertices.size();
  Sphere(c, r, r, r, seg, rings);
  for (size_t k = first; k < vertices.size(); ++k) {
    Vertex& v = vertices[k];
    // With three equal radii the normal is also the unit direction from the centre.
    Vec3 d = v.n;
    // Smooth bumps: a few low-frequency waves with seeded phases.
    float f = 0;
    for (int o = 0; o < 3; ++o) {
      float ph = static_cast<float>(Hash3(o, 1, 2, seed) % 1000) * 0.00628f;
      f += std::sin(d.x * (3 + o * 2) + ph) * std::cos(d.y * (4 + o) - ph) * std::sin(d.z * (3 + o) + ph * 0.5f) / (1 + o);
    }
    // The waves sum to at most 1 + 1/2 + 1/3, about 1.83, so a bump of 0.1 keeps the radius within
    // roughly 18 percent of r.
    v.p = c + d * (r * (1 + bump * f));
  }
  // Seam vertices share positions; keep the normals radial.
}

void MeshBuilder::Torus(float rMajor, float rMinor, int seg, int sides) {
  uint16_t base = static_cast<uint16_t>(vertices.size());
  for (int i = 0; i <= seg; ++i) {
    float a = 2 * kPi * i / seg;
    Vec3 dir(std::cos(a), std::sin(a), 0);
    for (int j = 0; j <= sides; ++j) {
      float b = 2 * kPi * j / sides;
      // Already unit length, since dir is a unit vector perpendicular to Z.
      Vec3 n = dir * std::cos(b) + Vec3(0, 0, std::sin(b));
      Add({dir * rMajor + n * rMinor, n, {static_cast<float>(i) / seg, static_cast<float>(j) / sides}, {}});
    }
  }
  for (int i = 0; i < seg; ++i)
    for (int j = 0; j < sides; ++j) {
      uint16_t a = base + i * (sides + 1) + j;
      uint16_t b = a + sides + 1;
      Quad(a, b, b + 1, a + 1);
    }
}

}  // namespace scenegen
