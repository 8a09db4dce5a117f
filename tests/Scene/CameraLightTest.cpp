// Cameras and lights without drawing: the projection round trip, broken
// projections, frustum planes, look-at, keep height, the animated field of
// view; light records and the binding of ten lights to eight slots.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.pb.h"
#include "SceneHarness.h"
#include "Utils/Timer.h"

using qmtest::ScenePackBuilder;

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// Builds a camera record with its world matrix as the keyframe at 0. The number of projection
// values is not checked, which lets a test pass too few.
ScenePack::Camera CameraRecord(const std::vector<float>& projection, const std::vector<float>& world) {
  ScenePack::Camera r;
  r.mutable_object()->set_name("Cam");
  ScenePackBuilder::AddKeyframe(r.mutable_object(), 0, world);
  for (float v : projection) r.mutable_projectionmatrix()->add_values(v);
  return r;
}

// At p looking along +Y with Z up.
std::vector<float> AlongY(float x, float y, float z) { return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, y, z, 1}; }

// Puts a point into the plane equation. The tests rely on the frustum planes facing inwards: a
// positive value is on the inner side.
float PlaneValue(const D3DXPLANE& p, float x, float y, float z) { return p.a * x + p.b * y + p.c * z + p.d; }

class CameraTest : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  // The world matrix has to be updated before Apply, so that the view and the frustum planes
  // belong to the recorded position.
  void Place(Camera& c) {
    c.UpdateTransform(kIdentity);
    c.Apply(device());
  }
};

TEST_F(CameraTest, APerspectiveMatrixComesBackFromItsValues) {
  const std::vector<float> p = ScenePackBuilder::PerspectiveFovLH(1.0f, 1.5f, 2.0f, 500.0f);
  Camera c(CameraRecord(p, AlongY(0, 0, 0)));
  EXPECT_FALSE(c.IsOrthographic());
  EXPECT_NEAR(c.GetFov(), 1.0f, 1e-5);
  EXPECT_NEAR(c.GetAspectRatio(), 1.5f, 1e-5);
  EXPECT_NEAR(c.GetNearPlane(), 2.0f, 1e-3);
  // The far plane has a wider tolerance because recovering it depends on P33 - 1. Here P33 is 500
  // / 498, about 1.004, so rounding in the last digits of a float is magnified some 250 times.
  EXPECT_NEAR(c.GetFarPlane(), 500.0f, 0.05);
  // The tolerance is relative for values above 1 and absolute below.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&c.m_Projection._11)[i], p[i], 1e-4 * std::max(1.0f, std::fabs(p[i])));
  // The constant horizontal field of view changes nothing at 4:3.
  c.SetAspectRatio(4.0f / 3.0f);
  // Copied after the aspect ratio has changed from 1.5 to 4:3, as that change alters the
  // projection by itself.
  D3DXMATRIX plain = c.m_Projection;
  c.SetConstantHorizontalFov(true);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&c.m_Projection._11)[i], (&plain._11)[i], 1e-5);
}

TEST_F(CameraTest, AnOrthographicMatrixGivesItsSize) {
  D3DXMATRIX o;
  // The size and depths can be read back from the matrix: P11 is 2 / 20, P22 is 2 / 10, P33 is 1 /
  // 100 and P43 is -0.01. That gives near = 0.01 / 0.01 = 1 and far = 1.01 / 0.01 = 101.
  D3DXMatrixOrthoLH(&o, 20.0f, 10.0f, 1.0f, 101.0f);
  Camera c(CameraRecord(std::vector<float>(&o._11, &o._11 + 16), AlongY(0, 0, 0)));
  EXPECT_TRUE(c.IsOrthographic());
  EXPECT_NEAR(c.GetOrthoWidth(), 20.0f, 1e-4);
  EXPECT_NEAR(c.GetOrthoHeight(), 10.0f, 1e-4);
  EXPECT_NEAR(c.GetNearPlane(), 1.0f, 1e-4);
  EXPECT_NEAR(c.GetFarPlane(), 101.0f, 1e-3);
}

TEST_F(CameraTest, AProjectionThatCannotBeTakenApartKeepsTheDefaults) {
  const std::vector<float> good = ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f);
  // 0, 5 and 10 are the indices of P11, P22 and P33, which are set to zero. The negative numbers
  // select the two special cases below. P33 = 1 would mean an infinitely distant far plane.
  for (int broken : {0, 5, 10, -10, -1}) {
    SCOPED_TRACE(broken);
    std::vector<float> p = good;
    if (broken == -10)
      p[10] = 1.0f;  // P33 = 1 for a perspective camera
    else if (broken == -1)
      p.resize(7);  // too few values
    else
      p[(size_t)broken] = 0.0f;
    Camera c(CameraRecord(p, AlongY(0, 0, 0)));
    EXPECT_NE(NewLog().find("Camera Cam: projection matrix cannot be decomposed, defaults kept\n"), std::string::npos);
    EXPECT_FLOAT_EQ(c.GetFov(), 1.5707964f);
    EXPECT_FLOAT_EQ(c.GetNearPlane(), 10.0f);
    EXPECT_FLOAT_EQ(c.GetFarPlane(), 10000.0f);
    // A rejected matrix must not leave infinities or NaNs in the projection that is used for
    // drawing.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite((&c.m_Projection._11)[i]));
  }
}

TEST_F(CameraTest, ApplySetsTheTransformsAndTheFrustumPlanes) {
  // The eye is at y = -10 and looks along +Y with depths 1 to 100, so points on its axis are
  // visible from y = -9 to y = 90.
  Camera c(CameraRecord(ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f), AlongY(0, -10, 0)));
  Place(c);
  EXPECT_EQ(GetActiveCamera(), &c);
  // The cached view in the state manager must match the camera's own matrix exactly.
  EXPECT_EQ(*CDeviceStateManager::GetInstance().GetTransform(D3DTS_VIEW), c.m_View);
  struct Case {
    float y;
    bool inside;
    int outsidePlane;  // 4 near, 5 far
  };
  // The depths are 10 (visible), -0.5 and -10 (behind the eye) and 105 (beyond the far plane).
  for (Case k : {Case{0, true, -1}, Case{-10.5f, false, 4}, Case{-20, false, 4}, Case{95, false, 5}}) {
    SCOPED_TRACE(k.y);
    for (int i = 0; i < 6; ++i) {
      const float v = PlaneValue(g_FrustumPlanes[i], 0, k.y, 0);
      if (i == k.outsidePlane) {
        EXPECT_LT(v, 0.0f) << "plane " << i;
      } else if (k.inside || k.outsidePlane == 5) {  // behind the eye the side planes flip
        EXPECT_GT(v, 0.0f) << "plane " << i;
      }
    }
  }
  // The view direction is +Y, up is +Z.
  D3DXVECTOR3 d = c.GetDirection(), u = c.GetUpVector();
  EXPECT_NEAR(d.y, 1.0f, 1e-5);
  EXPECT_NEAR(u.z, 1.0f, 1e-5);
}

TEST_F(CameraTest, ALookAtTargetDecidesTheViewWhateverTheRotation) {
  // Declared before the cameras and therefore destroyed after them, so their pointer to it stays
  // valid.
  Object target("Target");
  target.SetWorldPosition(5, 20, 3);
  Camera a(CameraRecord(ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f), AlongY(1, 2, 3)));
  // Same position as the first camera but turned a quarter about Z; with a common target both
  // views must still agree.
  Camera b(CameraRecord(ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f),
                        {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
  for (Camera* c : {&a, &b}) {
    c->SetTargetObject(&target);
    c->UpdateTransform(kIdentity);
    c->UpdateView();
  }
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a.m_View._11)[i], (&b.m_View._11)[i], 1e-5);
  // The target lies straight ahead: the view maps it onto the +Z axis.
  D3DXVECTOR3 t(5, 20, 3), v;
  // The target is (4, 18, 0) away from the eye, so it should land at a depth of about 18.4.
  D3DXVec3TransformCoord(&v, &t, &a.m_View);
  EXPECT_NEAR(v.x, 0.0f, 1e-4);
  EXPECT_NEAR(v.y, 0.0f, 1e-4);
  EXPECT_GT(v.z, 0.0f);
}

TEST_F(CameraTest, KeepHeightHoldsTheFirstWorldZ) {
  Object parent("Parent");
  Camera c(CameraRecord(ScenePackBuilder::PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f), AlongY(0, 0, 4)));
  parent.AddChild(&c);
  // Enabled before the first update, in which the height of 4 is taken. Raising the parent by 50
  // afterwards must not change the camera's world Z.
  c.EnableKeepHeight();
  parent.UpdateTree();
  c.UpdateView();
  parent.m_WorldMatrix._43 = 50;
  parent.UpdateTree();
  c.UpdateView();
  EXPECT_FLOAT_EQ(c.GetWorldPosition()[2], 4.0f);
  // The camera is destroyed before its parent, so it is detached first and the parent keeps no
  // pointer to a dead child.
  parent.RemoveChild(&c);
}

TEST_F(CameraTest, TheAnimatedFieldOfViewEndsExactlyOnItsTarget) {
  Camera c("Cam");
  const float start = c.GetFov();
  // A duration of zero sets the angle at once, without waiting for an update.
  c.SetFovAnimated(0.5f, 0.0f);
  EXPECT_FLOAT_EQ(c.GetFov(), 0.5f);
  c.SetFovAnimated(1.0f, 1.0f);
  CTimer* clock = GetGlobalTimer();
  // Each clock update now covers half of the one-second animation. After the first, the ease is (1
  // - cos(pi / 2)) / 2 = 0.5, which gives 0.5 + 0.5 x 0.5 = 0.75.
  clock->SetSpeed(0.5f);
  clock->Update();
  c.UpdateView();
  EXPECT_NEAR(c.GetFov(), 0.75f, 1e-5);  // half way along the cosine ease
  clock->Update();
  clock->Update();
  c.UpdateView();
  // By now the clock has passed the end of the animation. The exact comparison requires the target
  // itself, with no rounding left over from the ease.
  EXPECT_EQ(c.GetFov(), 1.0f);
  (void)start;
}

// ---- Lights ----

ScenePack::Light LightRecord(const std::string& name, ScenePack::Light::Type type) {
  // The builder owns the record and ends with this function, so the record is returned as a copy.
  // Cone values and range are filled in for every type, which lets the tests see which ones a type
  // ignores.
  qmtest::ScenePackBuilder b;
  ScenePack::Light* l = b.AddLight(name, type, {1, 2, 3}, {0.5f, 0.25f, 1, 1}, 77.0f);
  l->set_falloff(2);
  l->set_theta(0.3f);
  l->set_phi(0.6f);
  return *l;
}

class LightTest : public ::testing::Test, public qmscenetest::SceneFixture {};

TEST_F(LightTest, RecordsByType) {
  Light point(LightRecord("P", ScenePack::Light::POINT));
  Light spot(LightRecord("S", ScenePack::Light::SPOT));
  Light directional(LightRecord("D", ScenePack::Light::DIRECTIONAL));
  EXPECT_EQ(point.GetType(), 1);
  EXPECT_EQ(point.GetD3DLight().Type, D3DLIGHT_POINT);
  EXPECT_EQ(point.GetD3DLight().Range, 77.0f);
  // The record holds a theta of 0.3, but a point light leaves the cone angles at zero. In the same
  // way the directional light drops its range of 77.
  EXPECT_EQ(point.GetD3DLight().Theta, 0.0f);
  EXPECT_EQ(spot.GetD3DLight().Type, D3DLIGHT_SPOT);
  EXPECT_EQ(spot.GetD3DLight().Falloff, 2.0f);
  EXPECT_EQ(spot.GetD3DLight().Phi, 0.6f);
  EXPECT_EQ(directional.GetD3DLight().Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(directional.GetD3DLight().Range, 0.0f);
  EXPECT_EQ(directional.GetD3DLight().Diffuse.g, 0.25f);
  // An enabled light follows its object; its direction is the reversed Z axis.
  directional.Enable();
  D3DXMATRIX parent;
  D3DXMatrixRotationX(&parent, D3DX_PI / 2);  // Z axis to −Y
  // With row vectors the rotation takes (0, 0, 1) to (0, -1, 0); reversed, that is +Y. The light
  // has to be enabled before this call for its direction to follow.
  directional.UpdateTransform(parent);
  EXPECT_NEAR(directional.GetD3DLight().Direction.y, 1.0f, 1e-5);
  // A disabled light keeps its record while its parent moves.
  point.UpdateTransform(kIdentity);
  // The record places the light at x = 1, yet the device light still has 0 because it was never
  // enabled.
  EXPECT_EQ(point.GetD3DLight().Position.x, 0.0f);
}

TEST_F(LightTest, TenLightsOneDisabledFillEightSlots) {
  // Owns the lights, while the binder gets plain pointers. Being declared first, it outlives the
  // binder.
  std::vector<std::unique_ptr<Light>> lights;
  SceneLights binder;
  for (int i = 0; i < 10; ++i) {
    lights.push_back(std::make_unique<Light>(LightRecord("L" + std::to_string(i), ScenePack::Light::POINT)));
    if (i != 2) lights.back()->Enable();
    binder.AddLight(lights.back().get(), true);
  }
  std::vector<int> ranks;
  for (auto& l : lights) ranks.push_back(l->GetSlot());
  // The numbers count enabled lights only and do not stop at the device limit: L2 gets -1 and L9
  // gets 8, one past the last slot.
  EXPECT_EQ(ranks, (std::vector<int>{0, 1, -1, 2, 3, 4, 5, 6, 7, 8}));
  binder.BindToDevice();
  EXPECT_EQ(binder.GetBoundLightCount(), 8);
  ranks.clear();
  for (auto& l : lights) ranks.push_back(l->GetSlot());
  // Binding leaves the numbers alone; the ninth enabled light keeps its 8 and is simply not bound.
  EXPECT_EQ(ranks, (std::vector<int>{0, 1, -1, 2, 3, 4, 5, 6, 7, 8}));
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  EXPECT_EQ(manager.GetEnabledLightCount(), 8);
  EXPECT_EQ(manager.GetLightOwner(), &binder);
  for (DWORD slot = 0; slot < 8; ++slot) {
    BOOL enabled = FALSE;
    // Asks the device itself, as the manager's count could be right while the device differs.
    device()->GetLightEnable(slot, &enabled);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 onDevice{};
    device()->GetLight(slot, &onDevice);
    EXPECT_EQ(onDevice.Range, 77.0f);
  }
  // Binding again switches each slot off and on; the cache keeps up.
  lights[0]->Disable();
  // Renumbering after the change moves L1 to slot 0 and brings L9 down to 7. Eight lights are
  // therefore bound again, although one more is disabled.
  binder.Renumber();
  binder.BindToDevice();
  EXPECT_EQ(manager.GetEnabledLightCount(), 8);
  EXPECT_EQ(binder.GetBoundLight(0), lights[1].get());
}

}  // namespace
