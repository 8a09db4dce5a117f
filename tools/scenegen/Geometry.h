// Vectors, row-major matrices (vectors are rows multiplied from the left, as
// the pack stores them) and a mesh builder with the primitives the scene uses.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace scenegen {

constexpr float kPi = 3.14159265358979f;

struct Vec2 {
  float x = 0, y = 0;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
};

inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(const Vec3& a) {
  float l = Length(a);
  return l > 1e-12f ? a * (1.0f / l) : Vec3(0, 0, 1);
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// m[r][c]; rows 0-2 are the local axes, row 3 the translation.
struct Mat4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Mat4 Identity() { return {}; }
  static Mat4 Translation(const Vec3& t);
  static Mat4 Scale(float sx, float sy, float sz);
  static Mat4 RotationX(float a);
  static Mat4 RotationY(float a);
  static Mat4 RotationZ(float a);
  // Axes given as rows (x, y, z) and a translation.
  static Mat4 FromAxes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& t);

  Mat4 operator*(const Mat4& o) const;  // this first, then o
  Vec3 Point(const Vec3& p) const;
  Vec3 Direction(const Vec3& d) const;
  Vec3 Translation() const { return {m[3][0], m[3][1], m[3][2]}; }
  Vec3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  Mat4 InverseAffine() const;
};

// Interleaved vertex of the formats 0x112 (one texture set) and 0x212 (two).
struct Vertex {
  Vec3 p, n;
  Vec2 uv, uv2;
};

// Triangle lists of one mesh part. Front faces wind clockwise as the
// cameras see them (the view turns the right-handed pack frame into the
// device's left-handed one).
class MeshBuilder {
 public:
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  uint16_t Add(const Vertex& v);
  // Adds a triangle whose front is the side its vertex normals face.
  void Triangle(uint16_t a, uint16_t b, uint16_t c);
  void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d);  // a b c d counter-clockwise seen from the front
  void Append(const MeshBuilder& other, const Mat4& m);
  void Transform(const Mat4& m);
  void FlipFaces();
  size_t TriangleCount() const { return indices.size() / 3; }
  bool Empty() const { return indices.empty(); }

  // Primitives; texture coordinates in metres (u, v) unless said otherwise.
  void Box(const Vec3& lo, const Vec3& hi, float texScale);
  // Quad p0 p1 p2 p3 counter-clockwise seen from the front, uv over (0,0)-(u,v).
  void Panel(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float u0, float v0, float u1, float v1);
  // Along z from z0 to z1, radii r0 and r1, seg sides, optional caps.
  void Cylinder(float r0, float r1, float z0, float z1, int seg, bool caps, float uRepeat, float vRepeat);
  void Sphere(const Vec3& c, float rx, float ry, float rz, int seg, int rings);
  // A sphere whose radius is modulated by bumps (amount relative to radius).
  void LumpySphere(const Vec3& c, float r, int seg, int rings, float bump, uint32_t seed);
  void Torus(float rMajor, float rMinor, int seg, int sides);
};

}  // namespace scenegen
