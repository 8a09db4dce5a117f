// D3DX 9 math functions. Every function writes its result before it reads
// nothing more from the inputs, so pOut may alias an input as with D3DX.
#include "d3dx9math.h"

#include <algorithm>

namespace {

// Matrices act on row vectors (v * M), so Mul(a, b) is the transform that applies a first and b
// second. The product is built in a local and returned by value, which lets callers assign it back
// over either operand.
D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
  return r;
}

// Returning by value lets the composing code below nest this inside Mul calls, which the
// pointer-filling D3DX functions don't allow directly.
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Negating the argument gives the inverse move, which is how the transformation builders shift a
// centre to the origin and back.
D3DXMATRIX Translation(const D3DXVECTOR3& v) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, v.x, v.y, v.z);
  return m;
}

// Expects a unit quaternion, as D3DXMatrixRotationQuaternion does no normalising of its own.
D3DXMATRIX Rotation(const D3DXQUATERNION& q) {
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  return m;
}

// The textbook quaternion product a * b, in which b is the rotation applied first.
// D3DXQuaternionMultiply swaps its operands before calling this, so call that function when the
// D3DX order is wanted.
D3DXQUATERNION Hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  return D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Hermite basis for s: value 1, tangent 1, value 2, tangent 2.
void HermiteBasis(FLOAT s, FLOAT h[4]) {
  // At s = 0 the weights are (1, 0, 0, 0) and at s = 1 they are (0, 0, 1, 0), so the curve starts
  // at value 1 and ends at value 2. At s = 0.5 they are (0.5, 0.125, 0.5, -0.125).
  FLOAT s2 = s * s, s3 = s2 * s;
  h[0] = 2.0f * s3 - 3.0f * s2 + 1.0f;
  h[1] = s3 - 2.0f * s2 + s;
  h[2] = -2.0f * s3 + 3.0f * s2;
  h[3] = s3 - s2;
}

// Shared by the 2-, 3- and 4-component versions; V needs addition, subtraction and scaling by a
// float from either side. The curve runs from v1 at s = 0 to v2 at s = 1, while v0 and v3 only
// shape the tangents. At s = 0.5 the weights of v0 to v3 are -0.0625, 0.5625, 0.5625 and -0.0625.
template <typename V>
V CatmullRom(const V& v0, const V& v1, const V& v2, const V& v3, FLOAT s) {
  // The powers of s are computed once and weight the quadratic and cubic terms; s isn't limited to
  // 0..1.
  FLOAT s2 = s * s, s3 = s2 * s;
  return 0.5f * (2.0f * v1 + (v2 - v0) * s + (2.0f * v0 - 5.0f * v1 + 4.0f * v2 - v3) * s2 +
                 (3.0f * v1 - v0 - 3.0f * v2 + v3) * s3);
}

}  // namespace

// Mul finishes its local result before the assignment, so m *= m works too.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
  *this = Mul(*this, mat);
  return *this;
}
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const { return Mul(*this, mat); }

// Passing this as both output and input is fine because the multiply computes the full product
// before storing it. As with matrices, q1 *= q2 means q1's rotation first, then q2's.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  D3DXQuaternionMultiply(this, this, &q);
  return *this;
}
// Keeps the D3DX order, so (a * b) as a quaternion matches the matrix product of a's matrix and
// b's matrix.
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
  D3DXQUATERNION r;
  D3DXQuaternionMultiply(&r, this, &q);
  return r;
}

// ---- 2-D vectors ------------------------------------------------------------
FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
// Saves the square root when lengths are merely compared; the limit must then be squared as well.
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// The z component of the 3-D cross product. It is positive when b lies counter-clockwise from a
// with y pointing up: (1, 0) and (0, 1) give 1, and swapping them gives -1. Parallel vectors give
// 0.
FLOAT WINAPI D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *o = *a + *b; return o; }
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *o = *a - *b; return o; }
// Works per component, so the result can be a mix of both inputs: (1, 5) and (3, 2) give (1, 2).
D3DXVECTOR2* WINAPI D3DXVec2Minimize(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *o = D3DXVECTOR2(std::min(a->x, b->x), std::min(a->y, b->y));
  return o;
}
D3DXVECTOR2* WINAPI D3DXVec2Maximize(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *o = D3DXVECTOR2(std::max(a->x, b->x), std::max(a->y, b->y));
  return o;
}
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* o, const D3DXVECTOR2* v, FLOAT s) { *o = *v * s; return o; }
// s = 0 gives a and s = 1 gives b. s isn't clamped, so 1.5 goes half the distance past b.
D3DXVECTOR2* WINAPI D3DXVec2Lerp(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b, FLOAT s) {
  *o = *a + s * (*b - *a);
  return o;
}
// A zero vector comes back as zero instead of being divided by zero. A NaN length also fails the >
// 0 test and gives zero, so callers can't count on a unit result.
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* o, const D3DXVECTOR2* v) {
  FLOAT len = D3DXVec2Length(v);
  *o = len > 0.0f ? *v / len : D3DXVECTOR2(0.0f, 0.0f);
  return o;
}
// Blends two end points and their tangents with the weights from HermiteBasis. The tangents are
// used at their given length, so longer ones bend the curve more.
D3DXVECTOR2* WINAPI D3DXVec2Hermite(D3DXVECTOR2* o, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1,
                                    const D3DXVECTOR2* v2, const D3DXVECTOR2* t2, FLOAT s) {
  FLOAT h[4];
  HermiteBasis(s, h);
  *o = h[0] * *v1 + h[1] * *t1 + h[2] * *v2 + h[3] * *t2;
  return o;
}
// The segment drawn is v1 to v2; to follow a longer path, slide the four points along by one and
// restart s at 0.
D3DXVECTOR2* WINAPI D3DXVec2CatmullRom(D3DXVECTOR2* o, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                       const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, FLOAT s) {
  *o = CatmullRom(*v0, *v1, *v2, *v3, s);
  return o;
}
// f and g are the weights of v2 and v3, and v1 gets the remaining 1 - f - g. (0, 0) gives v1, (1,
// 0) gives v2 and (0, 1) gives v3; the point lies inside the triangle when f and g are not
// negative and f + g <= 1.
D3DXVECTOR2* WINAPI D3DXVec2BaryCentric(D3DXVECTOR2* o, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                        const D3DXVECTOR2* v3, FLOAT f, FLOAT g) {
  *o = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
  return o;
}
// Treats the input as the row vector (x, y, 0, 1), so the third matrix row drops out and the
// fourth, the translation, is added in full. The w result is kept and not divided out.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  FLOAT x = v->x, y = v->y;
  *o = D3DXVECTOR4(x * m->_11 + y * m->_21 + m->_41, x * m->_12 + y * m->_22 + m->_42,
                   x * m->_13 + y * m->_23 + m->_43, x * m->_14 + y * m->_24 + m->_44);
  return o;
}
// Projects back to w = 1 by dividing by the transformed w. For an affine matrix w is 1 and the
// division changes nothing; with a projection matrix the point must not map to w = 0.
D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 t;
  D3DXVec2Transform(&t, v, m);
  *o = D3DXVECTOR2(t.x / t.w, t.y / t.w);
  return o;
}
// Treats the input as a direction (w = 0): the translation row is left out and there is no divide.
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  FLOAT x = v->x, y = v->y;
  *o = D3DXVECTOR2(x * m->_11 + y * m->_21, x * m->_12 + y * m->_22);
  return o;
}

// ---- 3-D vectors ------------------------------------------------------------
FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
FLOAT WINAPI D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
// Anticommutative, so swapping a and b flips the sign. (1, 0, 0) x (0, 1, 0) gives (0, 0, 1), and
// parallel inputs give zero.
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *o = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *o = *a + *b; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *o = *a - *b; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *o = D3DXVECTOR3(std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z));
  return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *o = D3DXVECTOR3(std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z));
  return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* o, const D3DXVECTOR3* v, FLOAT s) { *o = *v * s; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s) {
  *o = *a + s * (*b - *a);
  return o;
}
// Zero input gives zero output rather than a division by zero. The look-at, rotation axis and
// plane-from-points code all pass through this case when their directions are degenerate.
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* o, const D3DXVECTOR3* v) {
  FLOAT len = D3DXVec3Length(v);
  *o = len > 0.0f ? *v / len : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return o;
}
// Same weights as the 2-D version: v1 with tangent t1 at s = 0, v2 with tangent t2 at s = 1.
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, FLOAT s) {
  FLOAT h[4];
  HermiteBasis(s, h);
  *o = h[0] * *v1 + h[1] * *t1 + h[2] * *v2 + h[3] * *t2;
  return o;
}
D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* o, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                       const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, FLOAT s) {
  *o = CatmullRom(*v0, *v1, *v2, *v3, s);
  return o;
}
// Starts at v1 and walks f along the edge to v2 and g along the edge to v3. With f = g = 0.25 the
// weights of v1, v2 and v3 are 0.5, 0.25 and 0.25.
D3DXVECTOR3* WINAPI D3DXVec3BaryCentric(D3DXVECTOR3* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                        const D3DXVECTOR3* v3, FLOAT f, FLOAT g) {
  *o = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
  return o;
}
// Uses w = 1 for the input, so the translation row counts once. The output w is what a perspective
// matrix puts there, and D3DXVec3TransformCoord divides by it.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  FLOAT x = v->x, y = v->y, z = v->z;
  *o = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
                   x * m->_13 + y * m->_23 + z * m->_33 + m->_43, x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
  return o;
}
// The intermediate 4-vector is needed because all three components are divided by the same
// transformed w, which must not be 0.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 t;
  D3DXVec3Transform(&t, v, m);
  *o = D3DXVECTOR3(t.x / t.w, t.y / t.w, t.z / t.w);
  return o;
}
// Applies just the upper 3x3 part. Surface normals stay perpendicular under non-uniform scaling
// only if the caller passes the inverse transpose of the matrix; the length isn't restored either.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  FLOAT x = v->x, y = v->y, z = v->z;
  *o = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                   x * m->_13 + y * m->_23 + z * m->_33);
  return o;
}

namespace {
// world x view x projection, any of them may be absent.
D3DXMATRIX Combined(const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  // Starting from identity means a null matrix simply drops out of the product. The parameters
  // arrive in the order proj, view, world, while the multiplication runs the other way, because
  // the world transform must reach a row vector first.
  D3DXMATRIX m = Identity();
  if (world) m = *world;
  if (view) m = Mul(m, *view);
  if (proj) m = Mul(m, *proj);
  return m;
}
}  // namespace

// Takes an object-space point to screen space: transform, divide by w, then map the -1..1 cube to
// the viewport. Without a viewport the result stays in normalised coordinates.
D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                    const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = Combined(proj, view, world);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, v, &m);
  if (vp) {
    // x from -1..1 becomes X..X + Width: with X = 0 and Width = 640, 0 lands on 320.
    p.x = (FLOAT)vp->X + (1.0f + p.x) * (FLOAT)vp->Width * 0.5f;
    // The sign of y is flipped since clip space points up and screen rows count down: y = 1 maps
    // to the top edge, y = -1 to the bottom.
    p.y = (FLOAT)vp->Y + (1.0f - p.y) * (FLOAT)vp->Height * 0.5f;
    // Depth is already 0..1 after the D3D projection, so it is scaled into MinZ..MaxZ without the
    // halving used for x and y.
    p.z = vp->MinZ + p.z * (vp->MaxZ - vp->MinZ);
  }
  *o = p;
  return o;
}
// Undoes D3DXVec3Project, given the same viewport and matrices. If the combined matrix can't be
// inverted it returns null and leaves *o untouched, so the return value must be checked.
D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                      const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = Combined(proj, view, world);
  D3DXMATRIX inv;
  if (!D3DXMatrixInverse(&inv, nullptr, &m)) return nullptr;
  // The viewport steps work on a copy, leaving the caller's point unchanged.
  D3DXVECTOR3 p = *v;
  if (vp) {
    // Inverse of the viewport mapping: with X = 0 and Width = 640, 320 returns to 0. Width, Height
    // and MaxZ - MinZ are divisors here and must not be zero.
    p.x = 2.0f * (p.x - (FLOAT)vp->X) / (FLOAT)vp->Width - 1.0f;
    p.y = 1.0f - 2.0f * (p.y - (FLOAT)vp->Y) / (FLOAT)vp->Height;
    p.z = (p.z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
  }
  // The divide by w inside TransformCoord is essential, since the inverse of a perspective matrix
  // doesn't yield w = 1 by itself.
  D3DXVec3TransformCoord(o, &p, &inv);
  return o;
}

// ---- 4-D vectors ------------------------------------------------------------
FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* v) { return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w; }
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *o = *a + *b; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *o = *a - *b; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Minimize(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *o = D3DXVECTOR4(std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z), std::min(a->w, b->w));
  return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Maximize(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *o = D3DXVECTOR4(std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z), std::max(a->w, b->w));
  return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* o, const D3DXVECTOR4* v, FLOAT s) { *o = *v * s; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Lerp(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b, FLOAT s) {
  *o = *a + s * (*b - *a);
  return o;
}
// The order of the inputs sets the sign of the result. The x, y and z unit vectors give (0, 0, 0,
// -1); swapping two of them gives (0, 0, 0, 1). Linearly dependent inputs give zero.
D3DXVECTOR4* WINAPI D3DXVec4Cross(D3DXVECTOR4* o, const D3DXVECTOR4* u, const D3DXVECTOR4* v, const D3DXVECTOR4* w) {
  // The vector orthogonal to all three: cofactor expansion of the 4x4
  // determinant with the unit vectors in the first row.
  FLOAT a = v->x * w->y - v->y * w->x, b = v->x * w->z - v->z * w->x, c = v->x * w->w - v->w * w->x;
  // a to f are the six 2x2 minors of v and w. Each is used in two of the result's components, so
  // computing them first avoids repeating the products.
  FLOAT d = v->y * w->z - v->z * w->y, e = v->y * w->w - v->w * w->y, f = v->z * w->w - v->w * w->z;
  *o = D3DXVECTOR4(u->y * f - u->z * e + u->w * d, -(u->x * f) + u->z * c - u->w * b,
                   u->x * e - u->y * c + u->w * a, -(u->x * d) + u->y * b - u->z * a);
  return o;
}
// w counts towards the length and is scaled as well, so this isn't the way to turn a homogeneous
// point into w = 1.
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* o, const D3DXVECTOR4* v) {
  FLOAT len = D3DXVec4Length(v);
  *o = len > 0.0f ? *v / len : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Hermite(D3DXVECTOR4* o, const D3DXVECTOR4* v1, const D3DXVECTOR4* t1,
                                    const D3DXVECTOR4* v2, const D3DXVECTOR4* t2, FLOAT s) {
  FLOAT h[4];
  HermiteBasis(s, h);
  *o = h[0] * *v1 + h[1] * *t1 + h[2] * *v2 + h[3] * *t2;
  return o;
}
D3DXVECTOR4* WINAPI D3DXVec4CatmullRom(D3DXVECTOR4* o, const D3DXVECTOR4* v0, const D3DXVECTOR4* v1,
                                       const D3DXVECTOR4* v2, const D3DXVECTOR4* v3, FLOAT s) {
  *o = CatmullRom(*v0, *v1, *v2, *v3, s);
  return o;
}
// All four components, w included, are blended with weights 1 - f - g, f and g.
D3DXVECTOR4* WINAPI D3DXVec4BaryCentric(D3DXVECTOR4* o, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                        const D3DXVECTOR4* v3, FLOAT f, FLOAT g) {
  *o = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
  return o;
}
// Takes w from the input, so w = 1 moves a point by the translation row and w = 0 ignores it.
// Nothing is divided.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* o, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  FLOAT x = v->x, y = v->y, z = v->z, w = v->w;
  *o = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41, x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
                   x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43, x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
  return o;
}

// ---- Matrices ---------------------------------------------------------------
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* o) {
  *o = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return o;
}
// There is no tolerance: a product of a matrix and its inverse that is off by a rounding error
// counts as not identity.
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == Identity() ? TRUE : FALSE; }

namespace {
// Determinant and (when wanted) the adjugate, in double for stability.
double Adjugate(const D3DXMATRIX& m, double adj[16]) {
  // The matrix is read as 16 consecutive floats in row order, so a[4 * row + column] is the
  // element at that position.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = ((const FLOAT*)m)[i];
  double inv[16];
  // Despite its name, inv holds the adjugate (the transposed cofactors), not yet divided by the
  // determinant. Entries 0, 4, 8 and 12 are the cofactors of the first input row, which the
  // determinant at the end needs.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // The determinant-only caller passes null and the adjugate is dropped.
  if (adj)
    for (int i = 0; i < 16; ++i) adj[i] = inv[i];
  // Expansion along the first row. For a diagonal matrix (2, 4, 5, 1), inv[0] is 4 * 5 * 1 = 20
  // and the determinant is 2 * 20 = 40.
  return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
}
}  // namespace

FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* m) { return (FLOAT)Adjugate(*m, nullptr); }

// Inverse as adjugate over determinant. On failure it returns null and doesn't write *o; since the
// adjugate is complete before any output is stored, o may be the same matrix as m.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* o, FLOAT* det, const D3DXMATRIX* m) {
  double adj[16];
  double d = Adjugate(*m, adj);
  // Stored before the singularity test, so the caller gets the determinant even when there is no
  // inverse.
  if (det) *det = (FLOAT)d;
  // Catches an exact zero, and NaN or infinity coming from bad input elements. A very small
  // determinant still passes and gives large elements.
  if (d == 0.0 || !std::isfinite(d)) return nullptr;
  double inv = 1.0 / d;
  FLOAT* out = *o;
  // The scaling is done in double and rounded to float once per element. In the diagonal (2, 4, 5,
  // 1) case the first element is 20 / 40 = 0.5.
  for (int i = 0; i < 16; ++i) out[i] = (FLOAT)(adj[i] * inv);
  return o;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* o, const D3DXMATRIX* m) {
  // Filled in a local because writing straight into *o would overwrite elements still to be read
  // when o and m are the same matrix.
  D3DXMATRIX t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t(i, j) = (*m)(j, i);
  *o = t;
  return o;
}
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* o, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  *o = Mul(*a, *b);
  return o;
}
// Transposes the finished product, giving the form wanted by shaders that store matrices by
// column. It equals transpose(b) * transpose(a).
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* o, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX p = Mul(*a, *b);
  return D3DXMatrixTranspose(o, &p);
}
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* o, FLOAT sx, FLOAT sy, FLOAT sz) {
  *o = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return o;
}
// The offset sits in the bottom row because vectors are rows multiplied from the left; putting it
// in the last column would change w instead.
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* o, FLOAT x, FLOAT y, FLOAT z) {
  *o = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return o;
}
// Angles are in radians. A quarter turn takes +y to +z, following from the row (0, c, s).
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* o, FLOAT a) {
  FLOAT c = std::cos(a), s = std::sin(a);
  *o = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return o;
}
// The signs of s are mirrored compared with the x and z versions, which keeps the cyclic order: a
// quarter turn takes +z to +x.
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* o, FLOAT a) {
  FLOAT c = std::cos(a), s = std::sin(a);
  *o = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return o;
}
// A quarter turn takes +x to +y: the first row becomes (0, 1, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* o, FLOAT a) {
  FLOAT c = std::cos(a), s = std::sin(a);
  *o = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return o;
}
// The axis may have any length except zero, since it is normalised first; a zero axis stays zero
// and leaves cos(a) on the diagonal, which isn't a rotation. The axis (0, 0, 5) gives the same
// matrix as D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* o, const D3DXVECTOR3* axis, FLOAT a) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  FLOAT c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  *o = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                  t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                  t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
  return o;
}
// Correct for unit quaternions only. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives _11 = 1
// - 2 * 0.5 = 0 and _12 = 2 * 0.5 = 1, the same as D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* o, const D3DXQUATERNION* q) {
  FLOAT x = q->x, y = q->y, z = q->z, w = q->w;
  *o = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0,
                  2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0,
                  2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0, 0, 0, 0, 1);
  return o;
}
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* o, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  // Roll about z first, then pitch about x, then yaw about y.
  D3DXMATRIX rz, rx, ry;
  // The arguments come as yaw, pitch, roll but are applied in the reverse order.
  // D3DXQuaternionRotationYawPitchRoll multiplies in this same order, so the two must be changed
  // together.
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  *o = Mul(Mul(rz, rx), ry);
  return o;
}

D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* o, const D3DXVECTOR3* sc, const D3DXQUATERNION* sr,
                                            const D3DXVECTOR3* s, const D3DXVECTOR3* rc, const D3DXQUATERNION* r,
                                            const D3DXVECTOR3* t) {
  // Msc^-1 * Msr^-1 * Ms * Msr * Msc * Mrc^-1 * Mr * Mrc * Mt
  D3DXMATRIX m = Identity();
  // sc and sr only position and orient the scaling, so they are ignored when s is null.
  if (s) {
    D3DXVECTOR3 centre = sc ? *sc : D3DXVECTOR3(0, 0, 0);
    D3DXMATRIX msr = sr ? Rotation(*sr) : Identity();
    D3DXMATRIX msrInv;
    // The transpose of a rotation is its inverse, which is cheaper than a general inversion and
    // can't fail. It relies on sr being a unit quaternion.
    D3DXMatrixTranspose(&msrInv, &msr);
    D3DXMATRIX ms;
    D3DXMatrixScaling(&ms, s->x, s->y, s->z);
    // Moves the scaling centre to the origin, turns the scaling axes onto x, y and z, scales, then
    // undoes the turn and the move. A point at the centre therefore stays where it is.
    m = Mul(Mul(Mul(Mul(Translation(-centre), msrInv), ms), msr), Translation(centre));
  }
  // The rotation has its own centre, independent of the scaling centre, and acts on the already
  // scaled result.
  if (r) {
    D3DXVECTOR3 centre = rc ? *rc : D3DXVECTOR3(0, 0, 0);
    m = Mul(Mul(Mul(m, Translation(-centre)), Rotation(*r)), Translation(centre));
  }
  // Applied last, so the translation is neither scaled nor rotated.
  if (t) m = Mul(m, Translation(*t));
  *o = m;
  return o;
}
// The simpler relative of D3DXMatrixTransformation: one uniform scale about the origin, then
// rotation about rc, then translation. rc doesn't affect the scaling, and null rc, r or t means no
// centre offset, no rotation or no move.
D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* o, FLOAT scaling, const D3DXVECTOR3* rc,
                                                  const D3DXQUATERNION* r, const D3DXVECTOR3* t) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, scaling, scaling, scaling);
  if (r) {
    D3DXVECTOR3 centre = rc ? *rc : D3DXVECTOR3(0, 0, 0);
    m = Mul(Mul(Mul(m, Translation(-centre)), Rotation(*r)), Translation(centre));
  }
  if (t) m = Mul(m, Translation(*t));
  *o = m;
  return o;
}

// Splits a matrix built as scale, then rotation, then translation. Sheared matrices don't fit this
// form, and mirroring isn't reported, as the scales are lengths and so never negative. Output
// pointers may be null.
HRESULT WINAPI D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                                   const D3DXMATRIX* m) {
  D3DXVECTOR3 rows[3] = {D3DXVECTOR3(m->_11, m->_12, m->_13), D3DXVECTOR3(m->_21, m->_22, m->_23),
                         D3DXVECTOR3(m->_31, m->_32, m->_33)};
  // With row vectors, scaling comes first and multiplies whole rows of the rotation, whose rows
  // have length 1. Row lengths are thus the scale factors: a row (0, 3, 0) gives 3.
  D3DXVECTOR3 s(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
  if (translation) *translation = D3DXVECTOR3(m->_41, m->_42, m->_43);
  if (scale) *scale = s;
  // A zero scale has lost the direction of that row, so no rotation can be recovered. Translation
  // and scale have been written by then; rotation is left as it was.
  if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return D3DERR_INVALIDCALL;
  // Dividing each row by its own length leaves the pure rotation that D3DXQuaternionRotationMatrix
  // expects.
  D3DXMATRIX r(rows[0].x / s.x, rows[0].y / s.x, rows[0].z / s.x, 0, rows[1].x / s.y, rows[1].y / s.y,
               rows[1].z / s.y, 0, rows[2].x / s.z, rows[2].y / s.z, rows[2].z / s.z, 0, 0, 0, 0, 1);
  if (rotation) D3DXQuaternionRotationMatrix(rotation, &r);
  return D3D_OK;
}

namespace {
// Builds a view matrix whose z axis is zdir; the two callers choose the handedness through that
// direction alone. up needs no unit length and needn't be perpendicular, but must not be parallel
// to zdir, or the cross product and with it the x and y axes become zero.
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& zdir, const D3DXVECTOR3& up) {
  D3DXVECTOR3 zaxis, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zdir);
  D3DXVec3Cross(&xaxis, &up, &zaxis);
  // The cross product is shorter than 1 unless up is perpendicular to zaxis, so it is normalised
  // here. yaxis needs no such step, being the product of two perpendicular unit vectors.
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  // The axes go into the columns, so a row vector times the matrix yields its dot product with
  // each axis. The bottom row subtracts the eye's own dot products, which sends the eye to the
  // origin.
  return D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                    -D3DXVec3Dot(&xaxis, &eye), -D3DXVec3Dot(&yaxis, &eye), -D3DXVec3Dot(&zaxis, &eye), 1);
}
}  // namespace

// z runs from the eye to the target, so what the camera looks at has positive view-space z.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* o, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
  *o = LookAt(*eye, *at - *eye, *up);
  return o;
}
// z runs from the target back to the eye, so visible points have negative view-space z; pair it
// with the RH projections.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* o, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
  *o = LookAt(*eye, *eye - *at, *up);
  return o;
}

// w and h are the size of the view volume at the near plane. The 1 in _34 copies z into w for the
// divide, and depth then runs from 0 at zn to 1 at zf. With zn = 1 and zf = 101, z = 101 gives
// 1.01 * 101 - 1.01 = 101, and 101 / 101 = 1. zn and zf must differ.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *o = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
  return o;
}
// For view-space z that is negative in front of the camera: _34 is -1 so that w comes out
// positive, and _33 changes sign so depth still runs from 0 to 1.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *o = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
  return o;
}
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* o, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  // fovy is the full vertical angle in radians, hence the half. At 90 degrees tan(45) = 1, so ys =
  // 1; an aspect (width over height) of 2 then gives xs = 0.5.
  FLOAT ys = 1.0f / std::tan(fovy * 0.5f), xs = ys / aspect;
  *o = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
  return o;
}
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* o, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  // Same scale factors as the left-handed version; just the z terms below differ.
  FLOAT ys = 1.0f / std::tan(fovy * 0.5f), xs = ys / aspect;
  *o = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
  return o;
}
// For a view volume not centred on the axis. The third-row terms are multiplied by z and then
// divided by w = z, so they act as a constant shift that brings l to -1 and r to 1. With l = -r
// and b = -t they vanish and the matrix equals D3DXMatrixPerspectiveLH.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf) {
  *o = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (l - r), (t + b) / (b - t),
                  zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
  return o;
}
// The shift terms have the opposite sign to the left-handed version because here they are
// multiplied by a negative z and divided by w = -z.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf) {
  *o = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (r - l), (t + b) / (t - b),
                  zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
  return o;
}
// No perspective: w stays 1, so size doesn't depend on distance, and depth is linear. With zn = 1
// and zf = 5, z = 3 gives 3 / 4 - 1 / 4 = 0.5.
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *o = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return o;
}
// Differs from the left-handed version in the sign of _33 alone, as z = -zn must give 0 and z =
// -zf must give 1.
D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *o = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
  return o;
}
// The centring shift is in the translation row here, not the third row as in the perspective
// version, because there is no divide to cancel a factor of z. With l = 0 and r = 800, x = 800
// gives 2 - 1 = 1.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf) {
  *o = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                  (t + b) / (b - t), zn / (zn - zf), 1);
  return o;
}
// The x and y terms match the left-handed version, since the shift doesn't involve z.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf) {
  *o = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0, (l + r) / (l - r),
                  (t + b) / (b - t), zn / (zn - zf), 1);
  return o;
}

// Flattens geometry onto the plane as seen from the light. light.w = 0 means a directional light,
// with xyz pointing towards it, and w = 1 a light at that position.
D3DXMATRIX* WINAPI D3DXMatrixShadow(D3DXMATRIX* o, const D3DXVECTOR4* light, const D3DXPLANE* plane) {
  D3DXPLANE p;
  D3DXPlaneNormalize(&p, plane);
  FLOAT pl[4] = {p.a, p.b, p.c, p.d};
  FLOAT l[4] = {light->x, light->y, light->z, light->w};
  // A point v maps to (v . plane) * light + d * v. Points on the plane have a zero dot product and
  // are just scaled by d, which the divide by w removes. For the plane y = 0 and light (0, 1, 0,
  // 0), d is -1 and (3, 5, 2, 1) becomes (-3, 0, -2, -1), that is (3, 0, 2).
  FLOAT d = -(pl[0] * l[0] + pl[1] * l[1] + pl[2] * l[2] + pl[3] * l[3]);
  D3DXMATRIX m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m(i, j) = pl[i] * l[j] + (i == j ? d : 0.0f);
  *o = m;
  return o;
}
// Mirrors points across the plane. Normalising comes first because the factor 2 is right only for
// a unit normal.
D3DXMATRIX* WINAPI D3DXMatrixReflect(D3DXMATRIX* o, const D3DXPLANE* plane) {
  D3DXPLANE p;
  D3DXPlaneNormalize(&p, plane);
  FLOAT n[4] = {p.a, p.b, p.c, p.d};
  D3DXMATRIX m;
  // Rows 0 to 2 reflect directions; row 3 uses n[3], the plane's d, and so becomes the
  // translation. For the plane y = 2, stored as (0, 1, 0, -2), _22 is -1 and _42 is 4, so y = 5
  // goes to -1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = -2.0f * n[i] * n[j] + (i == j ? 1.0f : 0.0f);
  // The loop stops at the third column, so the fourth is filled in here to keep the matrix affine.
  m._14 = m._24 = m._34 = 0.0f;
  m._44 = 1.0f;
  *o = m;
  return o;
}

// ---- Quaternions ------------------------------------------------------------
FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w; }
FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* o) { *o = D3DXQUATERNION(0, 0, 0, 1); return o; }
// An exact test. (0, 0, 0, -1) stands for the same rotation but isn't accepted.
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) {
  return q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f ? TRUE : FALSE;
}
// For a unit quaternion this is the inverse rotation; D3DXQuaternionInverse handles other lengths.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
  *o = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return o;
}
// The axis is the raw vector part, of length sin(angle / 2), and isn't normalised: a quarter turn
// about z gives (0, 0, 0.7071) and 1.5708. Either output may be null.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle) {
  if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
  // Rounding can push w slightly beyond 1, where acos would return NaN; the clamp prevents that.
  if (angle) *angle = 2.0f * std::acos(std::clamp(q->w, -1.0f, 1.0f));
}
// Needs a pure rotation matrix; scaling must be removed first, as D3DXMatrixDecompose does. Each
// branch takes the square root for a component that is large enough and divides by it, so no
// branch divides by a value near zero.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* o, const D3DXMATRIX* m) {
  FLOAT trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // s is four times the component being extracted, here w, so 0.25 * s recovers it and the
    // off-diagonal differences over s give the rest.
    FLOAT s = std::sqrt(trace + 1.0f) * 2.0f;
    q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    // Reached when the trace is not positive, as for a half turn about x with diagonal (1, -1,
    // -1): s = sqrt(4) * 2 = 4, so x = 1 and the others are 0.
    FLOAT s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
    q = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
  } else if (m->_22 >= m->_33) {
    FLOAT s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
    q = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
  } else {
    FLOAT s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
    q = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
  }
  *o = q;
  return o;
}
// Takes an axis of any non-zero length and an angle in radians. The halves are there because a
// quaternion acts twice in rotating a vector.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* o, const D3DXVECTOR3* axis, FLOAT a) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  FLOAT s = std::sin(a * 0.5f);
  *o = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(a * 0.5f));
  return o;
}
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* o, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  D3DXQUATERNION qz(0, 0, std::sin(roll * 0.5f), std::cos(roll * 0.5f));
  D3DXQUATERNION qx(std::sin(pitch * 0.5f), 0, 0, std::cos(pitch * 0.5f));
  D3DXQUATERNION qy(0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f));
  D3DXQUATERNION t;
  // Roll, then pitch, then yaw, relying on D3DXQuaternionMultiply applying its first operand
  // first.
  D3DXQuaternionMultiply(&t, &qz, &qx);
  D3DXQuaternionMultiply(o, &t, &qy);
  return o;
}
// The operands are swapped on purpose: the result is the rotation a followed by b, so it agrees
// with D3DXMatrixMultiply on the matching matrices.
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* o, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  *o = Hamilton(*b, *a);
  return o;
}
// A zero quaternion stays zero and doesn't become the identity.
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
  FLOAT len = D3DXQuaternionLength(q);
  *o = len > 0.0f ? *q / len : D3DXQUATERNION(0, 0, 0, 0);
  return o;
}
// The conjugate over the squared length, so it also works for non-unit input: (0, 0, 0, 2) gives
// (0, 0, 0, 0.5). Zero has no inverse and gives zero.
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
  FLOAT n = D3DXQuaternionLengthSq(q);
  if (n == 0.0f) {
    *o = D3DXQUATERNION(0, 0, 0, 0);
    return o;
  }
  *o = D3DXQUATERNION(-q->x / n, -q->y / n, -q->z / n, q->w / n);
  return o;
}
D3DXQUATERNION* WINAPI D3DXQuaternionLn(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
  // For a unit quaternion (v sin t, cos t) the result is (v t, 0).
  FLOAT w = std::clamp(q->w, -1.0f, 1.0f);
  FLOAT t = std::acos(w), s = std::sin(t);
  // t / s stretches the vector part from length sin(t) to t. At s = 0 the ratio is replaced by its
  // limit 1 for small angles.
  FLOAT k = s != 0.0f ? t / s : 1.0f;
  *o = D3DXQUATERNION(q->x * k, q->y * k, q->z * k, 0.0f);
  return o;
}
// Reverses D3DXQuaternionLn and ignores the input's w. (0, 0, 0.7854, 0) gives (0, 0, 0.7071,
// 0.7071), a quarter turn about z.
D3DXQUATERNION* WINAPI D3DXQuaternionExp(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
  FLOAT t = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  // sin(t) / t tends to 1 as t goes to 0, so a zero vector yields the identity without a 0 / 0.
  FLOAT k = t != 0.0f ? std::sin(t) / t : 1.0f;
  *o = D3DXQUATERNION(q->x * k, q->y * k, q->z * k, std::cos(t));
  return o;
}
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* o, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                           FLOAT t) {
  // Along the shorter arc; nearly equal rotations interpolate linearly.
  FLOAT cosom = D3DXQuaternionDot(a, b);
  FLOAT sign = 1.0f;
  // q and -q are the same rotation. A negative dot product means b is on the far side, so its
  // negative is used as the target; at t = 1 the result is then -b.
  if (cosom < 0.0f) {
    cosom = -cosom;
    sign = -1.0f;
  }
  FLOAT k0, k1;
  // Close to a dot product of 1, sin(om) nears zero and the divisions would lose precision, hence
  // the linear weights there. For om = 90 degrees and t = 0.5 both weights are 0.7071.
  if (1.0f - cosom > 1e-6f) {
    FLOAT om = std::acos(std::min(cosom, 1.0f)), sinom = std::sin(om);
    k0 = std::sin((1.0f - t) * om) / sinom;
    k1 = std::sin(t * om) / sinom;
  } else {
    k0 = 1.0f - t;
    k1 = t;
  }
  k1 *= sign;
  *o = D3DXQUATERNION(k0 * a->x + k1 * b->x, k0 * a->y + k1 * b->y, k0 * a->z + k1 * b->z, k0 * a->w + k1 * b->w);
  return o;
}

// ---- Planes -----------------------------------------------------------------
FLOAT WINAPI D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
// With a unit normal this is the signed distance from the plane: (0, 1, 0, -2) and a point at y =
// 5 give 3. A negative result means the side the normal points away from.
FLOAT WINAPI D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
// Leaves out d, as a direction has no position; zero means the direction is parallel to the plane.
FLOAT WINAPI D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z;
}
D3DXPLANE* WINAPI D3DXPlaneScale(D3DXPLANE* o, const D3DXPLANE* p, FLOAT s) { *o = *p * s; return o; }
// The length comes from the normal (a, b, c) alone, but d is divided too, so the plane stays in
// place: (0, 2, 0, -6) becomes (0, 1, 0, -3). A zero normal gives an all-zero plane.
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* o, const D3DXPLANE* p) {
  FLOAT len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *o = len > 0.0f ? *p / len : D3DXPLANE(0, 0, 0, 0);
  return o;
}
// v1 and v2 define an endless line, not a segment, so the hit can lie outside them. For the plane
// (0, 1, 0, -2) with y going from 5 to 4, t = -3 / -1 = 3 and the hit is at y = 2. The plane
// needn't be normalised, since its scale cancels in t.
D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* o, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                           const D3DXVECTOR3* v2) {
  D3DXVECTOR3 dir = *v2 - *v1;
  FLOAT denom = D3DXPlaneDotNormal(p, &dir);
  // A parallel line returns null with *o unchanged, even when the line lies in the plane.
  if (denom == 0.0f) return nullptr;
  FLOAT t = -D3DXPlaneDotCoord(p, v1) / denom;
  *o = *v1 + t * dir;
  return o;
}
// d is chosen so that the given point satisfies the plane equation: point (0, 2, 0) and normal (0,
// 1, 0) give d = -2. n is stored as given, so its length carries over to the plane.
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* o, const D3DXVECTOR3* point, const D3DXVECTOR3* n) {
  *o = D3DXPLANE(n->x, n->y, n->z, -D3DXVec3Dot(point, n));
  return o;
}
// The order of the points decides which way the normal faces: (0, 0, 0), (1, 0, 0), (0, 1, 0) give
// +z, and swapping the last two gives -z. Points on one line have no normal and give a zero plane.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                      const D3DXVECTOR3* v3) {
  D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1, n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  D3DXVECTOR3 p = *v1;
  return D3DXPlaneFromPointNormal(o, &p, &n);
}
// Multiplies the plane as a row 4-vector. To move a plane along with points transformed by M, the
// caller must pass the inverse transpose of M, not M itself. The result isn't renormalised.
D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* o, const D3DXPLANE* p, const D3DXMATRIX* m) {
  FLOAT a = p->a, b = p->b, c = p->c, d = p->d;
  *o = D3DXPLANE(a * m->_11 + b * m->_21 + c * m->_31 + d * m->_41, a * m->_12 + b * m->_22 + c * m->_32 + d * m->_42,
                 a * m->_13 + b * m->_23 + c * m->_33 + d * m->_43, a * m->_14 + b * m->_24 + c * m->_34 + d * m->_44);
  return o;
}

// ---- Colours ----------------------------------------------------------------
D3DXCOLOR* WINAPI D3DXColorNegative(D3DXCOLOR* o, const D3DXCOLOR* c) {
  *o = D3DXCOLOR(1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a);
  return o;
}
D3DXCOLOR* WINAPI D3DXColorAdd(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) { *o = *a + *b; return o; }
D3DXCOLOR* WINAPI D3DXColorSubtract(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) { *o = *a - *b; return o; }
D3DXCOLOR* WINAPI D3DXColorScale(D3DXCOLOR* o, const D3DXCOLOR* c, FLOAT s) { *o = *c * s; return o; }
// Alpha is multiplied along with the colour channels, and nothing is clamped.
D3DXCOLOR* WINAPI D3DXColorModulate(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *o = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return o;
}
D3DXCOLOR* WINAPI D3DXColorLerp(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b, FLOAT s) {
  *o = *a + s * (*b - *a);
  return o;
}
// s = 0 gives grey, 1 leaves the colour alone and larger values push it further from grey,
// possibly outside 0..1. Pure red has grey = 0.2125, so s = 0.5 gives (0.60625, 0.10625, 0.10625).
// Alpha is kept.
D3DXCOLOR* WINAPI D3DXColorAdjustSaturation(D3DXCOLOR* o, const D3DXCOLOR* c, FLOAT s) {
  FLOAT grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
  *o = D3DXCOLOR(grey + s * (c->r - grey), grey + s * (c->g - grey), grey + s * (c->b - grey), c->a);
  return o;
}
// Scales the distance from mid-grey 0.5: with k = 2, 0.75 becomes 1.0 and 1.0 becomes 1.5, as
// there is no clamp. k = 0 gives plain mid-grey; alpha is kept.
D3DXCOLOR* WINAPI D3DXColorAdjustContrast(D3DXCOLOR* o, const D3DXCOLOR* c, FLOAT k) {
  *o = D3DXCOLOR(0.5f + k * (c->r - 0.5f), 0.5f + k * (c->g - 0.5f), 0.5f + k * (c->b - 0.5f), c->a);
  return o;
}
