// D3DX 9 math: vectors, matrices, quaternions, planes and colours in the
// Direct3D row-vector convention (a point is a row multiplied from the left).
#pragma once

#include <cmath>
#include <cstring>

#include "d3d9.h"

#define D3DX_PI ((FLOAT)3.141592654f)
#define D3DX_1BYPI ((FLOAT)0.318309886f)
// The argument is parenthesised, so D3DXToRadian(45 + 45) converts the whole sum and gives about
// 1.5708. An integer argument is promoted to float because the factor is one.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXMATRIX;
struct D3DXQUATERNION;

// ---- 2-D vector -------------------------------------------------------------
struct D3DXVECTOR2 {
  // The two floats must stay first, adjacent and in this order, because the pointer conversions
  // below hand out &x as the start of an array.
  FLOAT x, y;

  // Defaulted, so a plain local declaration leaves x and y indeterminate, while D3DXVECTOR2() or
  // {} zeroes them.
  D3DXVECTOR2() = default;
  // Reads two consecutive floats with no null check. It is explicit so that a float pointer does
  // not turn into a vector unnoticed.
  explicit D3DXVECTOR2(const FLOAT* f) : x(f[0]), y(f[1]) {}
  D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}

  // This conversion is what makes v[1] compile: the built-in subscript is applied to the returned
  // pointer, with no bounds check. It also lets a vector be passed where a float array is
  // expected.
  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
  D3DXVECTOR2& operator*=(FLOAT f) { x *= f; y *= f; return *this; }
  // Divides once and multiplies by the reciprocal, so the last bit may differ from a true
  // division. There is no check for zero: a divisor of 0 makes inv infinite, and a component that
  // is itself 0 then becomes NaN.
  D3DXVECTOR2& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; x *= inv; y *= inv; return *this; }

  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }

  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
  D3DXVECTOR2 operator*(FLOAT f) const { return D3DXVECTOR2(x * f, y * f); }
  D3DXVECTOR2 operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXVECTOR2(x * inv, y * inv); }
  // A friend because the scalar stands on the left, where a member operator of the vector cannot
  // be chosen.
  friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return D3DXVECTOR2(f * v.x, f * v.y); }

  // Exact comparison without tolerance: 0.0f equals -0.0f, and a vector holding a NaN is not even
  // equal to itself.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  // Defined through ==, so the two cannot drift apart; a NaN component therefore makes != true.
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};
typedef D3DXVECTOR2* LPD3DXVECTOR2;

// ---- 3-D vector -------------------------------------------------------------
struct D3DXVECTOR3 : public D3DVECTOR {
  // The struct adds no data to D3DVECTOR, so its layout is that of the base and it can be used
  // where Direct3D wants a D3DVECTOR. Keep it free of new fields and virtual methods.
  D3DXVECTOR3() = default;
  // x, y and z belong to the base, so they are assigned in the body; a member initialiser list can
  // only name the struct's own members.
  explicit D3DXVECTOR3(const FLOAT* f) { x = f[0]; y = f[1]; z = f[2]; }
  // Left implicit on purpose of use: a raw D3DVECTOR can then serve directly as an operand of the
  // operators below.
  D3DXVECTOR3(const D3DVECTOR& v) { x = v.x; y = v.y; z = v.z; }
  D3DXVECTOR3(FLOAT fx, FLOAT fy, FLOAT fz) { x = fx; y = fy; z = fz; }

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  // Each component reads and writes only its own slot, so v += v correctly doubles the vector. The
  // returned reference allows chaining.
  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(FLOAT f) { x *= f; y *= f; z *= f; return *this; }
  // Same reciprocal scheme as in the 2-D vector, with the same result for a zero divisor.
  D3DXVECTOR3& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; return *this; }

  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }

  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
  D3DXVECTOR3 operator*(FLOAT f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
  D3DXVECTOR3 operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXVECTOR3(x * inv, y * inv, z * inv); }
  friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return D3DXVECTOR3(f * v.x, f * v.y, f * v.z); }

  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
typedef D3DXVECTOR3* LPD3DXVECTOR3;

// ---- 4-D vector -------------------------------------------------------------
struct D3DXVECTOR4 {
  // Four contiguous floats again, as the conversions to FLOAT* depend on it.
  FLOAT x, y, z, w;

  D3DXVECTOR4() = default;
  explicit D3DXVECTOR4(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
  // Extends a 3-D vector with an explicit w. Under the row-vector convention w = 1 makes a point,
  // which picks up a matrix's translation row, and w = 0 makes a direction, which does not.
  D3DXVECTOR4(const D3DVECTOR& v, FLOAT fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
  D3DXVECTOR4(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  D3DXVECTOR4& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  // The divisor arrives by value and is inverted before any component changes, so v /= v.w works
  // as a homogeneous divide: (2, 4, 6, 2) becomes (1, 2, 3, 1). Taking f by reference would still
  // read w in time here, but not in operator*= if w were scaled earlier.
  D3DXVECTOR4& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }

  D3DXVECTOR4 operator+() const { return *this; }
  D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }

  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
  D3DXVECTOR4 operator*(FLOAT f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
  D3DXVECTOR4 operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXVECTOR4(x * inv, y * inv, z * inv, w * inv); }
  friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v) { return D3DXVECTOR4(f * v.x, f * v.y, f * v.z, f * v.w); }

  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};
typedef D3DXVECTOR4* LPD3DXVECTOR4;

// ---- 4x4 matrix -------------------------------------------------------------
struct D3DXMATRIX : public D3DMATRIX {
  // Leaves a plainly declared matrix uninitialised; it is not the identity. Call
  // D3DXMatrixIdentity or one of the builders before using it.
  D3DXMATRIX() = default;
  // Copies 64 bytes, so f must point at 16 readable floats stored row by row.
  explicit D3DXMATRIX(const FLOAT* f) { std::memcpy(&_11, f, sizeof(D3DMATRIX)); }
  D3DXMATRIX(const D3DMATRIX& mat) { std::memcpy(&_11, &mat, sizeof(D3DMATRIX)); }
  // Arguments run row by row. With row vectors the translation is in the last row, so it goes into
  // f41, f42 and f43, not into the fourth column.
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
             FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
  }

  // Indices are zero-based while the field names are one-based: m(3, 0) is element 12, which is
  // _41. Nothing is range checked, and m(0, 4) lands on element 4, which is _21.
  FLOAT& operator()(UINT row, UINT col) { return (&_11)[row * 4 + col]; }
  // The const form returns a copy, so elements of a const matrix can be read but not assigned.
  FLOAT operator()(UINT row, UINT col) const { return (&_11)[row * 4 + col]; }

  // The element-wise operators below rely on these conversions to walk the matrix as 16
  // consecutive floats.
  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  // The true matrix product, not an element-wise one, and order matters: after a *= b the
  // transform a acts on a row vector first and b second.
  D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
  D3DXMATRIX& operator+=(const D3DXMATRIX& mat) { FLOAT* p = *this; const FLOAT* q = mat; for (int i = 0; i < 16; ++i) p[i] += q[i]; return *this; }
  D3DXMATRIX& operator-=(const D3DXMATRIX& mat) { FLOAT* p = *this; const FLOAT* q = mat; for (int i = 0; i < 16; ++i) p[i] -= q[i]; return *this; }
  // Scales all 16 elements, _44 included. It is therefore not a way to enlarge geometry: doubling
  // the matrix also doubles w, and the homogeneous divide cancels the factor. D3DXMatrixScaling
  // builds a scaling transform.
  D3DXMATRIX& operator*=(FLOAT f) { FLOAT* p = *this; for (int i = 0; i < 16; ++i) p[i] *= f; return *this; }
  // The quotient is a FLOAT, so this picks the scalar operator*= above and not the matrix product.
  // A zero f spreads infinities and NaNs through the matrix.
  D3DXMATRIX& operator/=(FLOAT f) { return *this *= 1.0f / f; }

  D3DXMATRIX operator+() const { return *this; }
  // Multiplying by -1 turns each 0.0f into -0.0f, which the bitwise operator== below treats as a
  // different value.
  D3DXMATRIX operator-() const { D3DXMATRIX r(*this); r *= -1.0f; return r; }

  // Returns a new matrix and leaves both operands alone; v * (a * b) has the effect of a followed
  // by b.
  D3DXMATRIX operator*(const D3DXMATRIX& mat) const;
  // The binary forms copy the left operand and reuse the compound operator, so the element loops
  // exist only once.
  D3DXMATRIX operator+(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); r += mat; return r; }
  D3DXMATRIX operator-(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); r -= mat; return r; }
  D3DXMATRIX operator*(FLOAT f) const { D3DXMATRIX r(*this); r *= f; return r; }
  D3DXMATRIX operator/(FLOAT f) const { D3DXMATRIX r(*this); r /= f; return r; }
  friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& mat) { return mat * f; }

  // Compares the 64 bytes, unlike the vector types, which compare float values. Here 0.0f and
  // -0.0f differ (0x00000000 against 0x80000000), while NaNs with identical bits count as equal.
  // Use a tolerance of your own for computed matrices.
  bool operator==(const D3DXMATRIX& mat) const { return std::memcmp(&_11, &mat._11, sizeof(D3DMATRIX)) == 0; }
  bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};
typedef D3DXMATRIX* LPD3DXMATRIX;

// A matrix kept on a 16-byte boundary (for SIMD users); otherwise the same.
struct alignas(16) D3DXMATRIXA16 : public D3DXMATRIX {
  // The size stays 64 bytes, a multiple of 16, so every element of an array of these keeps the
  // alignment.
  D3DXMATRIXA16() = default;
  explicit D3DXMATRIXA16(const FLOAT* f) : D3DXMATRIX(f) {}
  // Also accepts a D3DXMATRIX, which matters because the inherited operators return that type and
  // not the aligned one.
  D3DXMATRIXA16(const D3DMATRIX& m) : D3DXMATRIX(m) {}
  D3DXMATRIXA16(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
      : D3DXMATRIX(f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44) {}
  // Lets the result of an expression such as a * b be copied straight into the aligned matrix.
  // Without it the assignment would first build an aligned temporary through the converting
  // constructor.
  D3DXMATRIXA16& operator=(const D3DXMATRIX& m) { std::memcpy(&_11, &m._11, sizeof(D3DMATRIX)); return *this; }
};
typedef D3DXMATRIXA16* LPD3DXMATRIXA16;

// ---- Quaternion -------------------------------------------------------------
struct D3DXQUATERNION {
  // The vector part comes first and the scalar w last, so the identity rotation is (0, 0, 0, 1)
  // and not (1, 0, 0, 0).
  FLOAT x, y, z, w;

  D3DXQUATERNION() = default;
  explicit D3DXQUATERNION(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
  D3DXQUATERNION(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
  // Quaternion product, which composes rotations and is not commutative; the FLOAT overload below
  // merely scales the four components.
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
  D3DXQUATERNION& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  D3DXQUATERNION& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }

  D3DXQUATERNION operator+() const { return *this; }
  // Negates all four components. For a unit quaternion the result stands for the same rotation,
  // yet operator== reports the two as different. The inverse rotation comes from
  // D3DXQuaternionConjugate instead.
  D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }

  // A component-wise sum does not in general keep unit length, so normalise it before using it as
  // a rotation.
  D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w); }
  D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w); }
  D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
  D3DXQUATERNION operator*(FLOAT f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
  D3DXQUATERNION operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXQUATERNION(x * inv, y * inv, z * inv, w * inv); }
  friend D3DXQUATERNION operator*(FLOAT f, const D3DXQUATERNION& q) { return q * f; }

  bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};
typedef D3DXQUATERNION* LPD3DXQUATERNION;

// ---- Plane: a*x + b*y + c*z + d*w = 0 ---------------------------------------
struct D3DXPLANE {
  // (a, b, c) is the normal and d the offset. With w = 1 the plane y = 2 is (0, 1, 0, -2).
  FLOAT a, b, c, d;

  D3DXPLANE() = default;
  explicit D3DXPLANE(const FLOAT* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}
  D3DXPLANE(FLOAT fa, FLOAT fb, FLOAT fc, FLOAT fd) : a(fa), b(fb), c(fc), d(fd) {}

  operator FLOAT*() { return &a; }
  operator const FLOAT*() const { return &a; }

  // Scaling all four coefficients by a nonzero factor keeps the same set of points: (0, 1, 0, -2)
  // times 2 is (0, 2, 0, -4), still y = 2. The values from the plane dot functions do scale, so
  // they are true distances only for a unit normal.
  D3DXPLANE& operator*=(FLOAT f) { a *= f; b *= f; c *= f; d *= f; return *this; }
  D3DXPLANE& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; a *= inv; b *= inv; c *= inv; d *= inv; return *this; }

  D3DXPLANE operator+() const { return *this; }
  // Describes the same points but turns the normal round, so the positive and negative sides swap.
  D3DXPLANE operator-() const { return D3DXPLANE(-a, -b, -c, -d); }
  D3DXPLANE operator*(FLOAT f) const { return D3DXPLANE(a * f, b * f, c * f, d * f); }
  D3DXPLANE operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXPLANE(a * inv, b * inv, c * inv, d * inv); }
  friend D3DXPLANE operator*(FLOAT f, const D3DXPLANE& p) { return p * f; }

  // Compares coefficients, not geometry: (0, 1, 0, -2) and (0, 2, 0, -4) are unequal although they
  // are the same plane. Normalise both first if that matters.
  bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
  bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};
typedef D3DXPLANE* LPD3DXPLANE;

// ---- Colour: four floats, packed to D3DCOLOR channel by channel -------------
struct D3DXCOLOR {
  // Memory order is r, g, b, a, which differs from the A, R, G, B byte order of a packed D3DCOLOR.
  // It must keep matching D3DCOLORVALUE, because the casts below reinterpret these fields in
  // place.
  FLOAT r, g, b, a;

  D3DXCOLOR() = default;
  // Takes alpha from the high byte and scales each byte to 0..1: 0x80FF0000 gives r = 1, g = b = 0
  // and a of about 0.502. A literal without an alpha byte, such as 0x00FF00, yields alpha 0, not
  // an opaque colour.
  D3DXCOLOR(DWORD argb)
      : r((FLOAT)((argb >> 16) & 0xff) * (1.0f / 255.0f)),
        g((FLOAT)((argb >> 8) & 0xff) * (1.0f / 255.0f)),
        b((FLOAT)(argb & 0xff) * (1.0f / 255.0f)),
        a((FLOAT)((argb >> 24) & 0xff) * (1.0f / 255.0f)) {}
  // Expects the floats as r, g, b, a; it does not follow the packed ARGB order.
  explicit D3DXCOLOR(const FLOAT* f) : r(f[0]), g(f[1]), b(f[2]), a(f[3]) {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
  D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}

  // A channel of at least 1 gives 255, of at most 0 gives 0, otherwise the
  // integer part of c * 255 + 0.5; A, R, G, B from the high byte down.
  static DWORD PackChannel(FLOAT c) { return c >= 1.0f ? 0xffu : c <= 0.0f ? 0x00u : (DWORD)(c * 255.0f + 0.5f); }
  // Clamping in PackChannel keeps an out-of-range channel from spilling into its neighbour's byte.
  // For (1, 0.5, 0, 1) green becomes 0.5 * 255 + 0.5 = 128, so the result is 0xFFFF8000. A colour
  // built from a DWORD packs back to that same DWORD.
  operator DWORD() const { return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b); }

  operator FLOAT*() { return &r; }
  operator const FLOAT*() const { return &r; }
  // Returns a view of this object, not a copy: writes through the pointer change the colour, and
  // it is valid only as long as the colour lives.
  operator D3DCOLORVALUE*() { return reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE*() const { return reinterpret_cast<const D3DCOLORVALUE*>(&r); }
  operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }

  // Nothing is clamped during arithmetic. A channel of 0.75 plus 0.5 is kept as 1.25, so
  // subtracting 0.5 later restores 0.75; the limit applies only when packing to a DWORD.
  D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
  // Alpha is scaled along with r, g and b, so darkening a colour this way also makes it more
  // transparent where alpha is used for blending.
  D3DXCOLOR& operator*=(FLOAT f) { r *= f; g *= f; b *= f; a *= f; return *this; }
  D3DXCOLOR& operator/=(FLOAT f) { FLOAT inv = 1.0f / f; r *= inv; g *= inv; b *= inv; a *= inv; return *this; }

  D3DXCOLOR operator+() const { return *this; }
  // A sign change, which would pack to 0 for positive channels. The photographic negative is
  // D3DXColorNegative.
  D3DXCOLOR operator-() const { return D3DXCOLOR(-r, -g, -b, -a); }

  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return D3DXCOLOR(r + c.r, g + c.g, b + c.b, a + c.a); }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return D3DXCOLOR(r - c.r, g - c.g, b - c.b, a - c.a); }
  D3DXCOLOR operator*(FLOAT f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
  D3DXCOLOR operator/(FLOAT f) const { FLOAT inv = 1.0f / f; return D3DXCOLOR(r * inv, g * inv, b * inv, a * inv); }
  friend D3DXCOLOR operator*(FLOAT f, const D3DXCOLOR& c) { return c * f; }

  // Compares unpacked floats, so colours that pack alike can still differ: channels of 0.5 and
  // 0.501 both pack to 128.
  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }
};
typedef D3DXCOLOR* LPD3DXCOLOR;

// ---- 2-D vector functions ---------------------------------------------------
FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* pV);
// Skips the square root, so prefer it for comparing lengths: (3, 4) gives 25 here and 5 from
// D3DXVec2Length. Compare it with a squared limit.
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* pV);
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
// Gives x1 * y2 - y1 * x2, the z of the 3-D cross product. It is positive when pV2 lies
// counter-clockwise from pV1 with y up: (1, 0) and (0, 1) give 1.
FLOAT WINAPI D3DXVec2CCW(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Minimize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Maximize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, FLOAT s);
// Computes V1 + s * (V2 - V1). s is not limited to 0..1, so values outside that range extrapolate.
D3DXVECTOR2* WINAPI D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, FLOAT s);
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV);
// s = 0 gives pV1 and s = 1 gives pV2; the tangents pT1 and pT2 shape the curve between them.
D3DXVECTOR2* WINAPI D3DXVec2Hermite(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pT1,
                                    const D3DXVECTOR2* pV2, const D3DXVECTOR2* pT2, FLOAT s);
// The curve runs from pV1 at s = 0 to pV2 at s = 1. The outer points pV0 and pV3 only steer its
// tangents.
D3DXVECTOR2* WINAPI D3DXVec2CatmullRom(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV0, const D3DXVECTOR2* pV1,
                                       const D3DXVECTOR2* pV2, const D3DXVECTOR2* pV3, FLOAT s);
// Computes V1 + f * (V2 - V1) + g * (V3 - V1), so f = g = 0 yields pV1. The point is inside the
// triangle when f and g are not negative and f + g is at most 1.
D3DXVECTOR2* WINAPI D3DXVec2BaryCentric(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2,
                                        const D3DXVECTOR2* pV3, FLOAT f, FLOAT g);
// Treats the input as (x, y, 0, 1) and keeps the full four-component result. The Coord variant
// divides by the resulting w, and the Normal variant uses w = 0 and so ignores translation.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);

// ---- 3-D vector functions ---------------------------------------------------
FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* pV);
FLOAT WINAPI D3DXVec3LengthSq(const D3DXVECTOR3* pV);
FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// Order sets the sign: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and swapping the inputs gives (0,
// 0, -1).
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, FLOAT s);
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, FLOAT s);
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pT1,
                                    const D3DXVECTOR3* pV2, const D3DXVECTOR3* pT2, FLOAT s);
D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV0, const D3DXVECTOR3* pV1,
                                       const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3, FLOAT s);
D3DXVECTOR3* WINAPI D3DXVec3BaryCentric(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                                        const D3DXVECTOR3* pV3, FLOAT f, FLOAT g);
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// Takes w = 1 and projects the result back to w = 1, which suits points and perspective matrices.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// Takes w = 0, so the translation row has no effect. For surface normals under non-uniform
// scaling, pass the inverse transpose of the matrix, and normalise the result.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// The matrices are listed in reverse of their use: the point goes through world, view and
// projection, and then into the viewport's pixel and depth range.
D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                                    const D3DXMATRIX* pProjection, const D3DXMATRIX* pView, const D3DXMATRIX* pWorld);
// Runs the path of D3DXVec3Project backwards. Calling it for one pixel at the viewport's minimum
// and maximum depth gives two points on the pick ray.
D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                                      const D3DXMATRIX* pProjection, const D3DXMATRIX* pView, const D3DXMATRIX* pWorld);

// ---- 4-D vector functions ---------------------------------------------------
FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* pV);
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* pV);
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Minimize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Maximize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, FLOAT s);
D3DXVECTOR4* WINAPI D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, FLOAT s);
// Needs three inputs, since in four dimensions it takes three vectors to fix a perpendicular
// direction.
D3DXVECTOR4* WINAPI D3DXVec4Cross(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2,
                                  const D3DXVECTOR4* pV3);
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV);
D3DXVECTOR4* WINAPI D3DXVec4Hermite(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pT1,
                                    const D3DXVECTOR4* pV2, const D3DXVECTOR4* pT2, FLOAT s);
D3DXVECTOR4* WINAPI D3DXVec4CatmullRom(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV0, const D3DXVECTOR4* pV1,
                                       const D3DXVECTOR4* pV2, const D3DXVECTOR4* pV3, FLOAT s);
D3DXVECTOR4* WINAPI D3DXVec4BaryCentric(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2,
                                        const D3DXVECTOR4* pV3, FLOAT f, FLOAT g);
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);

// ---- Matrix functions -------------------------------------------------------
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut);
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* pM);
FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM);
// Splits a matrix composed as scale, then rotation, then translation. Not every matrix has that
// form, so check the HRESULT before using the outputs.
HRESULT WINAPI D3DXMatrixDecompose(D3DXVECTOR3* pOutScale, D3DXQUATERNION* pOutRotation,
                                   D3DXVECTOR3* pOutTranslation, const D3DXMATRIX* pM);
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// pM1 acts first on a row vector. Like the other matrix builders it returns pOut, so calls can be
// nested as arguments.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// Gives the transpose of pM1 * pM2 in one call, handy for shader constants that expect column
// vectors.
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// Returns null (and leaves pOut alone) when the matrix is singular.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz);
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z);
// Angles are in radians throughout; convert degrees with D3DXToRadian.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);
// The parameters start with yaw, but the rotations act in the order roll about z, pitch about x,
// yaw about y.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll);
// Scaling about its centre and along its rotated axes comes first, then the rotation about its own
// centre, and the translation last.
D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                            const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                            const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                            const D3DXVECTOR3* pTranslation);
D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* pOut, FLOAT scaling, const D3DXVECTOR3* pRotationCenter,
                                                  const D3DXQUATERNION* pRotation, const D3DXVECTOR3* pTranslation);
// The up vector must not be parallel to the line from pEye to pAt, because the camera's side axis
// comes from their cross product and would vanish. The RH form looks down negative z, the LH form
// down positive z; pair each with a projection of the same handedness.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
// w and h measure the view volume at the near plane, not the screen in pixels.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// fovy is the full vertical angle in radians and aspect is width over height. Depth maps to 0 at
// zn and 1 at zf, so zn must be positive and differ from zf.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf);
// No perspective: w stays 1, so size on screen does not depend on depth.
D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf);
// A light with w = 0 is directional, and one with w = 1 is a point light at x, y, z.
D3DXMATRIX* WINAPI D3DXMatrixShadow(D3DXMATRIX* pOut, const D3DXVECTOR4* pLight, const D3DXPLANE* pPlane);
// A reflection reverses triangle winding, so the cull mode normally has to be swapped while
// drawing with it.
D3DXMATRIX* WINAPI D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane);

// ---- Quaternion functions ---------------------------------------------------
FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* pQ);
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* pQ);
FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2);
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* pOut);
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* pQ);
// Negates x, y and z but keeps w. For a unit quaternion this equals the inverse at less cost;
// D3DXQuaternionInverse also handles other lengths.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle);
// Expects a pure rotation; remove any scale first, for instance with D3DXMatrixDecompose.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM);
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle);
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll);
// The rotation of pQ1 followed by that of pQ2 (the product pQ2 * pQ1 in the
// usual notation), matching D3DXMatrixRotationQuaternion(q1) * (q2).
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                              const D3DXQUATERNION* pQ2);
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* WINAPI D3DXQuaternionLn(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* WINAPI D3DXQuaternionExp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// t = 0 gives pQ1 and t = 1 gives pQ2, moving along the arc at constant angular speed, which a
// normalised linear blend does not.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                           const D3DXQUATERNION* pQ2, FLOAT t);

// ---- Plane functions --------------------------------------------------------
FLOAT WINAPI D3DXPlaneDot(const D3DXPLANE* pP, const D3DXVECTOR4* pV);
// Uses w = 1 and so adds d, while D3DXPlaneDotNormal uses w = 0 and leaves it out. For the plane
// (0, 1, 0, -2) and (5, 3, 0) the results are 1 and 3.
FLOAT WINAPI D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV);
FLOAT WINAPI D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV);
D3DXPLANE* WINAPI D3DXPlaneScale(D3DXPLANE* pOut, const D3DXPLANE* pP, FLOAT s);
// Divides all four coefficients by the length of (a, b, c), after which D3DXPlaneDotCoord returns
// a signed distance.
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP);
// The point where the line through pV1 and pV2 meets the plane; null when
// the line is parallel to it.
D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* pV1,
                                           const D3DXVECTOR3* pV2);
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal);
// The order of the points decides which way the normal faces, and three points on one line define
// no plane.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                                      const D3DXVECTOR3* pV3);
// pM is the inverse transpose of the matrix that moves the geometry.
D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM);

// ---- Colour functions -------------------------------------------------------
D3DXCOLOR* WINAPI D3DXColorNegative(D3DXCOLOR* pOut, const D3DXCOLOR* pC);
D3DXCOLOR* WINAPI D3DXColorAdd(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
D3DXCOLOR* WINAPI D3DXColorSubtract(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
D3DXCOLOR* WINAPI D3DXColorScale(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT s);
// Multiplies channel by channel, as when a light tints a surface.
D3DXCOLOR* WINAPI D3DXColorModulate(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
D3DXCOLOR* WINAPI D3DXColorLerp(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2, FLOAT s);
// s = 0 gives a grey of matching luminance and s = 1 the unchanged colour; values between blend,
// and larger ones oversaturate.
D3DXCOLOR* WINAPI D3DXColorAdjustSaturation(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT s);
// Blends from mid-grey 0.5 at c = 0 to the unchanged colour at c = 1.
D3DXCOLOR* WINAPI D3DXColorAdjustContrast(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT c);
