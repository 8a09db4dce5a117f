#include <gtest/gtest.h>

#include <cmath>

#include "d3dx9.h"

namespace {

constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), eps) << "element " << i + 1 << j + 1;
}

void ExpectVecNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

TEST(D3dxMath, ColourPacksByTheClampAndRoundRule) {
  struct Case {
    float c;
    DWORD byte;
  } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {-0.25f, 0}, {7.0f, 255},
               {0.1f, 26}, {0.998f, 254}, {1.0f / 255.0f, 1}, {0.001f, 0}};
  for (const Case& c : cases) {
    D3DXCOLOR col(c.c, c.c, c.c, c.c);
    DWORD packed = col;
    EXPECT_EQ(packed, (c.byte << 24) | (c.byte << 16) | (c.byte << 8) | c.byte) << "channel " << c.c;
  }
  // A, R, G, B from the high byte down.
  EXPECT_EQ((DWORD)D3DXCOLOR(1.0f, 0.0f, 0.5f, 0.25f), 0x40FF0080u);
  D3DXCOLOR back(0x80FF4000u);
  EXPECT_FLOAT_EQ(back.a, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(back.r, 1.0f);
  EXPECT_FLOAT_EQ(back.g, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(back.b, 0.0f);
}

TEST(D3dxMath, PerspectiveFovLhMapsNearAndFarToDepthZeroAndOne) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(p._22, 1.0f, kEps);  // cot(45 degrees)
  EXPECT_NEAR(p._11, 0.5f, kEps);  // divided by the aspect
  EXPECT_FLOAT_EQ(p._34, 1.0f);
  EXPECT_FLOAT_EQ(p._44, 0.0f);
  struct Case {
    D3DXVECTOR3 in;
    D3DXVECTOR3 ndc;
  } cases[] = {
      {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0)},
      {D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(0, 0, 1)},
      {D3DXVECTOR3(2, 1, 1), D3DXVECTOR3(1, 1, 0)},       // corner of the near plane
      {D3DXVECTOR3(-4, 0, 2), D3DXVECTOR3(-1, 0, 0.5050505f)},  // depth = (2 - 1)(100/99) / 2
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &c.in, &p);
    ExpectVecNear(out, c.ndc);
  }
}

TEST(D3dxMath, OrthoLhAndLookAtLh) {
  D3DXMATRIX o;
  D3DXMatrixOrthoLH(&o, 4.0f, 2.0f, 1.0f, 11.0f);
  D3DXVECTOR3 p(2, -1, 6), out;
  D3DXVec3TransformCoord(&out, &p, &o);
  ExpectVecNear(out, D3DXVECTOR3(1, -1, 0.5f));

  // Eye at (0, 0, -5) looking at the origin with y up: a pure translation.
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX v;
  D3DXMatrixLookAtLH(&v, &eye, &at, &up);
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 0, 0, 5);
  ExpectMatrixNear(v, t);

  // Looking along +x: the target lands on the view's +z axis, up stays up.
  D3DXVECTOR3 eye2(1, 2, 3), at2(11, 2, 3);
  D3DXMatrixLookAtLH(&v, &eye2, &at2, &up);
  D3DXVECTOR3 target, above, pt(11, 2, 3), pu(1, 3, 3);
  D3DXVec3TransformCoord(&target, &pt, &v);
  D3DXVec3TransformCoord(&above, &pu, &v);
  ExpectVecNear(target, D3DXVECTOR3(0, 0, 10));
  ExpectVecNear(above, D3DXVECTOR3(0, 1, 0));
}

TEST(D3dxMath, InverseTimesOriginalIsIdentityAndSingularGivesNull) {
  D3DXMATRIX r, s, t, m;
  D3DXVECTOR3 axis(1, 2, 3);
  D3DXMatrixRotationAxis(&r, &axis, 0.7f);
  D3DXMatrixScaling(&s, 2, 3, 0.5f);
  D3DXMatrixTranslation(&t, 4, -5, 6);
  m = s * r * t;
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 3.0f, 1e-4f);  // rotation 1 x scaling 2*3*0.5
  ExpectMatrixNear(inv * m, Identity());
  ExpectMatrixNear(m * inv, Identity());

  D3DXMATRIX singular;
  D3DXMatrixScaling(&singular, 1, 0, 1);
  D3DXMATRIX untouched = Identity();
  det = 5;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));
}

TEST(D3dxMath, RotationsFollowTheLeftHandedRowConvention) {
  struct Case {
    D3DXMATRIX* (*rot)(D3DXMATRIX*, FLOAT);
    D3DXVECTOR3 in, out;
  } cases[] = {
      {D3DXMatrixRotationX, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)},
      {D3DXMatrixRotationY, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0)},
      {D3DXMatrixRotationZ, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rot(&m, D3DX_PI / 2);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &c.in, &m);
    ExpectVecNear(out, c.out);
  }
  // The axis form and the quaternion form agree with the named rotations.
  D3DXVECTOR3 z(0, 0, 2);
  D3DXMATRIX a, b, q;
  D3DXMatrixRotationAxis(&a, &z, 0.3f);
  D3DXMatrixRotationZ(&b, 0.3f);
  ExpectMatrixNear(a, b);
  D3DXQUATERNION quat;
  D3DXQuaternionRotationAxis(&quat, &z, 0.3f);
  D3DXMatrixRotationQuaternion(&q, &quat);
  ExpectMatrixNear(q, b);
  // Yaw, pitch, roll: roll first, then pitch, then yaw.
  D3DXMATRIX ypr, rx, ry, rz;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.4f, 0.5f, 0.6f);
  D3DXMatrixRotationX(&rx, 0.5f);
  D3DXMatrixRotationY(&ry, 0.4f);
  D3DXMatrixRotationZ(&rz, 0.6f);
  ExpectMatrixNear(ypr, rz * rx * ry);
  D3DXQuaternionRotationYawPitchRoll(&quat, 0.4f, 0.5f, 0.6f);
  D3DXMatrixRotationQuaternion(&q, &quat);
  ExpectMatrixNear(q, ypr);
}

TEST(D3dxMath, QuaternionMultiplyComposesLikeMatrices) {
  D3DXVECTOR3 ax(1, 0, 0), ay(0, 1, 0);
  D3DXQUATERNION q1, q2, q;
  D3DXQuaternionRotationAxis(&q1, &ax, 0.8f);
  D3DXQuaternionRotationAxis(&q2, &ay, -0.4f);
  D3DXQuaternionMultiply(&q, &q1, &q2);
  D3DXMATRIX m1, m2, m;
  D3DXMatrixRotationQuaternion(&m1, &q1);
  D3DXMatrixRotationQuaternion(&m2, &q2);
  D3DXMatrixRotationQuaternion(&m, &q);
  ExpectMatrixNear(m, m1 * m2);

  D3DXQUATERNION c, id;
  D3DXQuaternionConjugate(&c, &q1);
  D3DXQuaternionMultiply(&id, &q1, &c);
  EXPECT_NEAR(id.w, 1.0f, kEps);
  EXPECT_NEAR(id.x, 0.0f, kEps);
  D3DXQuaternionIdentity(&id);
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&id));
}

TEST(D3dxMath, SlerpMidpointIsTheHalfAngleAndTakesTheShortArc) {
  D3DXVECTOR3 az(0, 0, 1);
  D3DXQUATERNION a, b, mid, expect;
  D3DXQuaternionRotationAxis(&a, &az, 0.0f);
  D3DXQuaternionRotationAxis(&b, &az, D3DX_PI / 2);
  D3DXQuaternionSlerp(&mid, &a, &b, 0.5f);
  D3DXQuaternionRotationAxis(&expect, &az, D3DX_PI / 4);
  EXPECT_NEAR(mid.z, expect.z, kEps);
  EXPECT_NEAR(mid.w, expect.w, kEps);
  // -b is the same rotation; the result must still be the 45 degree one.
  D3DXQUATERNION nb = -b;
  D3DXQuaternionSlerp(&mid, &a, &nb, 0.5f);
  EXPECT_NEAR(std::fabs(mid.z), expect.z, kEps);
  EXPECT_NEAR(std::fabs(mid.w), expect.w, kEps);
}

TEST(D3dxMath, PlanesFromPointsAndTheirTransform) {
  D3DXVECTOR3 p1(0, 0, 2), p2(1, 0, 2), p3(0, 1, 2);
  D3DXPLANE pl;
  D3DXPlaneFromPoints(&pl, &p1, &p2, &p3);
  EXPECT_NEAR(pl.a, 0, kEps);
  EXPECT_NEAR(pl.b, 0, kEps);
  EXPECT_NEAR(pl.c, 1, kEps);  // (p2 - p1) x (p3 - p1), normalised
  EXPECT_NEAR(pl.d, -2, kEps);
  D3DXVECTOR3 above(5, 5, 3);
  EXPECT_NEAR(D3DXPlaneDotCoord(&pl, &above), 1.0f, kEps);

  D3DXVECTOR3 a(1, 1, 0), b(1, 1, 4), hit;
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &pl, &a, &b), nullptr);
  ExpectVecNear(hit, D3DXVECTOR3(1, 1, 2));
  D3DXVECTOR3 c(3, 4, 0);
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &pl, &a, &c), nullptr);  // parallel

  // Moving the plane up by 3: transform by the inverse transpose.
  D3DXMATRIX t, it;
  D3DXMatrixTranslation(&t, 0, 0, 3);
  D3DXMatrixInverse(&it, nullptr, &t);
  D3DXMatrixTranspose(&it, &it);
  D3DXPLANE moved;
  D3DXPlaneTransform(&moved, &pl, &it);
  EXPECT_NEAR(moved.c, 1, kEps);
  EXPECT_NEAR(moved.d, -5, kEps);
}

TEST(D3dxMath, VectorHelpers) {
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), out;
  D3DXVec3Cross(&out, &x, &y);
  ExpectVecNear(out, D3DXVECTOR3(0, 0, 1));
  D3DXVECTOR3 v(3, 0, 4);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
  D3DXVec3Normalize(&out, &v);
  ExpectVecNear(out, D3DXVECTOR3(0.6f, 0, 0.8f));
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&out, &zero);
  ExpectVecNear(out, zero);

  // Hermite: the ends are the points, the middle of a straight segment with
  // matching tangents is its midpoint.
  D3DXVECTOR3 p0(0, 0, 0), p1(2, 0, 0), t(2, 0, 0);
  D3DXVec3Hermite(&out, &p0, &t, &p1, &t, 0.0f);
  ExpectVecNear(out, p0);
  D3DXVec3Hermite(&out, &p0, &t, &p1, &t, 1.0f);
  ExpectVecNear(out, p1);
  D3DXVec3Hermite(&out, &p0, &t, &p1, &t, 0.5f);
  ExpectVecNear(out, D3DXVECTOR3(1, 0, 0));

  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 1, 2, 3);
  D3DXVECTOR4 w;
  D3DXVec3Transform(&w, &v, &m);
  EXPECT_FLOAT_EQ(w.x, 4);
  EXPECT_FLOAT_EQ(w.w, 1);
  D3DXVec3TransformNormal(&out, &v, &m);
  ExpectVecNear(out, v);  // directions ignore the translation row
  D3DXVECTOR2 v2(1, 0);
  D3DXMATRIX rz;
  D3DXMatrixRotationZ(&rz, D3DX_PI / 2);
  D3DXVec2Transform(&w, &v2, &rz);
  EXPECT_NEAR(w.x, 0, kEps);
  EXPECT_NEAR(w.y, 1, kEps);

  D3DXVECTOR4 a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0), d;
  D3DXVec4Cross(&d, &a, &b, &c);
  EXPECT_NEAR(D3DXVec4Dot(&d, &a), 0, kEps);
  EXPECT_NEAR(D3DXVec4Dot(&d, &b), 0, kEps);
  EXPECT_NEAR(D3DXVec4Dot(&d, &c), 0, kEps);
  EXPECT_NEAR(std::fabs(d.w), 1, kEps);
}

TEST(D3dxMath, ProjectAndUnprojectThroughAViewport) {
  D3DVIEWPORT9 vp = {10, 20, 200, 100, 0.0f, 1.0f};
  D3DXMATRIX proj, view, world;
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&world);
  D3DXVECTOR3 p(2, 1, 1), screen, back;
  D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
  ExpectVecNear(screen, D3DXVECTOR3(210, 20, 0));  // top-right corner of the viewport
  D3DXVECTOR3 q(1, -0.5f, 4);
  D3DXVec3Project(&screen, &q, &vp, &proj, &view, &world);
  D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world);
  ExpectVecNear(back, q, 1e-4f);
}

TEST(D3dxMath, TransformationAndDecompose) {
  D3DXVECTOR3 scaling(2, 2, 2), centre(1, 0, 0), translation(0, 0, 5);
  D3DXVECTOR3 az(0, 0, 1);
  D3DXQUATERNION rot;
  D3DXQuaternionRotationAxis(&rot, &az, D3DX_PI / 2);
  D3DXMATRIX m;
  D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, &centre, &rot, &translation);
  // (1, 0, 0) scales to (2, 0, 0), turns about (1, 0, 0) to (1, 1, 0), moves to z 5.
  D3DXVECTOR3 p(1, 0, 0), out;
  D3DXVec3TransformCoord(&out, &p, &m);
  ExpectVecNear(out, D3DXVECTOR3(1, 1, 5));
  D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));

  D3DXMATRIX s, r, t;
  D3DXMatrixScaling(&s, 1, 2, 3);
  D3DXMatrixRotationQuaternion(&r, &rot);
  D3DXMatrixTranslation(&t, 7, 8, 9);
  D3DXMATRIX srt = s * r * t;
  D3DXVECTOR3 os, ot;
  D3DXQUATERNION orot;
  ASSERT_EQ(D3DXMatrixDecompose(&os, &orot, &ot, &srt), D3D_OK);
  ExpectVecNear(os, D3DXVECTOR3(1, 2, 3));
  ExpectVecNear(ot, D3DXVECTOR3(7, 8, 9));
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&orot, &rot)), 1.0f, kEps);
}

TEST(D3dxMath, ShadowAndReflectFlattenAndMirror) {
  D3DXPLANE ground(0, 1, 0, 0);
  D3DXVECTOR4 light(0, 10, 0, 1);
  D3DXMATRIX sh;
  D3DXMatrixShadow(&sh, &light, &ground);
  D3DXVECTOR3 p(1, 5, 0), out;
  D3DXVec3TransformCoord(&out, &p, &sh);
  ExpectVecNear(out, D3DXVECTOR3(2, 0, 0));  // the ray from (0,10,0) through p meets y=0 at x=2
  D3DXMATRIX re;
  D3DXMatrixReflect(&re, &ground);
  D3DXVec3TransformCoord(&out, &p, &re);
  ExpectVecNear(out, D3DXVECTOR3(1, -5, 0));
}

}  // namespace
