/*
 * Turns an object's world matrix into view and projection matrices and hands them to Direct3D. The
 * projection setters rebuild their matrix at once; the view is rebuilt in UpdateView, which Apply
 * and the direction and up-vector getters call. UpdateView also advances a running field-of-view
 * animation and enforces a kept height, so calling it changes the camera. Apply makes the camera
 * the active one and copies its frustum planes to the globals. The global camera pointers are
 * borrowed, and the destructor clears those that refer to the dying camera.
 */
#include "Scene/Camera.h"

#include <cmath>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

Camera* g_ActiveCamera = nullptr;
D3DXPLANE g_FrustumPlanes[6];
Camera* g_CurrentCamera = nullptr;
Camera* g_ProjectorCamera = nullptr;
Camera* g_NoiseCamera = nullptr;

Camera* GetActiveCamera() { return g_ActiveCamera; }
D3DXPLANE* GetFrustumPlanes() { return g_FrustumPlanes; }
void SetCurrentCamera(Camera* camera) { g_CurrentCamera = camera; }
void SetProjectorCamera(Camera* camera) { g_ProjectorCamera = camera; }
void SetNoiseCamera(Camera* camera) { g_NoiseCamera = camera; }

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// The six planes of m: left, right, top, bottom, near, far.
void PlanesOf(const D3DXMATRIX& m, D3DXPLANE* planes) {
  // With row vectors a clip coordinate is the point times a column of m, so each row supplies one
  // coefficient of every plane. Inside means -w <= x <= w, the same for y, and 0 <= z <= w; c1 +
  // c4 >= 0 is thus the left side. The planes are not normalised: the sign tells the side, but the
  // value is not a distance.
  for (int r = 0; r < 4; ++r) {
    const float c1 = m.m[r][0], c2 = m.m[r][1], c3 = m.m[r][2], c4 = m.m[r][3];
    (&planes[0].a)[r] = c1 + c4;
    (&planes[1].a)[r] = c4 - c1;
    (&planes[2].a)[r] = c4 - c2;
    (&planes[3].a)[r] = c2 + c4;
    (&planes[4].a)[r] = c3;
    (&planes[5].a)[r] = c4 - c3;
  }
}

}  // namespace

void Camera::InitDefaults() {
  D3DXMatrixIdentity(&m_View);
  D3DXMatrixIdentity(&m_Projection);
  std::memset(m_FrustumPlanes, 0, sizeof(m_FrustumPlanes));
  // The timer counts down: SetFovAnimated loads it with the duration and UpdateView reads the time
  // left.
  m_FovTimer.SetSpeed(-1.0f);
}

Camera::Camera(const std::string& name) : Object(name), m_FovTimer(GetGlobalTimer(), 1.0f, 0.0f) {
  InitDefaults();
  UpdateProjection();
}

Camera::Camera(const ScenePack::Camera& record)
    : Object(record.object()), m_FovTimer(GetGlobalTimer(), 1.0f, 0.0f) {
  InitDefaults();
  const ScenePack::Matrix& pm = record.projectionmatrix();
  float p[16];
  std::memcpy(p, &m_Projection._11, sizeof(p));
  for (int i = 0; i < pm.values_size() && i < 16; ++i) p[i] = pm.values(i);
  const float p11 = p[0], p22 = p[5], p33 = p[10], p43 = p[14], p44 = p[15];
  const bool orthographic = p44 > 0.0f;
  // A matrix that cannot be taken apart (a zero scale, or a perspective depth
  // row that divides by zero) leaves the defaults.
  const bool usable = pm.values_size() >= 16 && p11 != 0.0f && p22 != 0.0f && p33 != 0.0f &&
                      (orthographic || p33 != 1.0f);
  if (usable) {
    float aspect = p22 / p11, nearPlane, farPlane, width = 0, height = 0;
    if (orthographic) {
      height = 2.0f / p22;
      width = 2.0f / p11;
      nearPlane = -p43 / p33;
      farPlane = 1.0f / p33 + nearPlane;
    } else {
      // Near 1 and far 101 give p33 = 1.01 and p43 = -1.01: far is -1.01 / -0.01 = 101 and near is
      // (1 - 1 / 1.01) * 101 = 1.
      farPlane = p43 / (1.0f - p33);
      nearPlane = (1.0f - 1.0f / p33) * farPlane;
    }
    float fov = 2.0f * std::atan(1.0f / p22);
    // The fields are taken over together or not at all, so the camera holds no mix of decoded and
    // default values.
    if (std::isfinite(aspect) && std::isfinite(nearPlane) && std::isfinite(farPlane) && std::isfinite(fov)) {
      m_Aspect = aspect;
      m_Orthographic = orthographic;
      m_Near = nearPlane;
      m_Far = farPlane;
      m_Fov = fov;
      m_OrthoWidth = width;
      m_OrthoHeight = height;
    } else {
      LogPrintf(g_Log, "Camera %s: projection matrix cannot be decomposed, defaults kept\n", m_Name.c_str());
    }
  } else {
    LogPrintf(g_Log, "Camera %s: projection matrix cannot be decomposed, defaults kept\n", m_Name.c_str());
  }
  UpdateProjection();
}

Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name), m_FovTimer(GetGlobalTimer(), 1.0f, 0.0f) {
  CopyCameraFields(source);
}

Camera& Camera::operator=(const Camera& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  CopyCameraFields(other);
  return *this;
}

// Serves both copying and assignment, so a camera field missing from this list is not carried
// over. The copy aims at the same target object as the source.
void Camera::CopyCameraFields(const Camera& other) {
  m_Projection = other.m_Projection;
  m_View = other.m_View;
  m_pTarget = other.m_pTarget;
  std::memcpy(m_TargetPoint, other.m_TargetPoint, sizeof(m_TargetPoint));
  m_UseTargetPoint = other.m_UseTargetPoint;
  m_KeptHeight = other.m_KeptHeight;
  m_KeepHeight = other.m_KeepHeight;
  m_HeightSaved = other.m_HeightSaved;
  std::memcpy(m_FrustumPlanes, other.m_FrustumPlanes, sizeof(m_FrustumPlanes));
  m_Orthographic = other.m_Orthographic;
  m_UpVector = other.m_UpVector;
  m_RightVector = other.m_RightVector;
  m_Fov = other.m_Fov;
  m_FovDuration = other.m_FovDuration;
  m_FovTimer = other.m_FovTimer;
  m_FovTarget = other.m_FovTarget;
  m_FovStart = other.m_FovStart;
  m_Near = other.m_Near;
  m_Far = other.m_Far;
  m_Aspect = other.m_Aspect;
  m_SwapYZ = other.m_SwapYZ;
  m_CursorCaptured = other.m_CursorCaptured;
  m_SavedCursorX = other.m_SavedCursorX;
  m_SavedCursorY = other.m_SavedCursorY;
  m_ConstantHorizontalFov = other.m_ConstantHorizontalFov;
  m_OrthoWidth = other.m_OrthoWidth;
  m_OrthoHeight = other.m_OrthoHeight;
}

Camera::~Camera() {
  if (g_ActiveCamera == this) g_ActiveCamera = nullptr;
  if (g_CurrentCamera == this) g_CurrentCamera = nullptr;
  if (g_ProjectorCamera == this) g_ProjectorCamera = nullptr;
  if (g_NoiseCamera == this) g_NoiseCamera = nullptr;
  if (g_BillboardCamera == this) g_BillboardCamera = nullptr;  // billboards of a later scene turn to no dead camera
}

// With m_SwapYZ the result lives in one static buffer shared by all cameras, and the next such
// call overwrites it; copy it to keep it. Otherwise it points into the live world matrix.
const float* Camera::GetWorldPosition() {
  if (!m_SwapYZ) return &m_WorldMatrix._41;
  static float swapped[3];
  swapped[0] = m_WorldMatrix._41;
  swapped[1] = m_WorldMatrix._43;
  swapped[2] = m_WorldMatrix._42;
  return swapped;
}

void Camera::UpdateProjection() {
  float fov = m_Fov;
  // Keeps the horizontal angle of a 4:3 picture. A vertical 90 degrees at 16:9 gives 1 * 1.333 /
  // 1.778 = 0.75, so about 73.7 degrees; m_Fov itself is left alone.
  if (m_ConstantHorizontalFov) fov = 2.0f * std::atan2(std::tan(fov / 2.0f) * (4.0f / 3.0f), m_Aspect);
  if (m_Orthographic)
    D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_Near, m_Far);
  else
    D3DXMatrixPerspectiveFovLH(&m_Projection, fov, m_Aspect, m_Near, m_Far);
}

void Camera::UpdateView() {
  if (m_FovDuration > kEpsilon) {
    float t = (float)m_FovTimer.GetTime();
    if (t > 0.0f) {
      // k weights the start value. With a duration of 2 seconds and 0.5 left, the ease is given
      // 0.25.
      float k = CosineEase(t / m_FovDuration);
      m_Fov = (1.0f - k) * m_FovTarget + k * m_FovStart;
    } else {
      m_Fov = m_FovTarget;
      m_FovDuration = 0.0f;
    }
    UpdateProjection();
  }
  if (m_KeepHeight) {
    // The first update after EnableKeepHeight records the height; later ones write it back over
    // the world matrix.
    if (!m_HeightSaved) {
      m_KeptHeight = m_WorldMatrix._43;
      m_HeightSaved = true;
    } else {
      m_WorldMatrix._43 = m_KeptHeight;
    }
  }
  D3DXMATRIX w = m_WorldMatrix;
  // The object looks along its negative local z while view space looks along positive z, so the
  // third axis is flipped before inverting.
  w._31 = -w._31;
  w._32 = -w._32;
  w._33 = -w._33;
  if (!D3DXMatrixInverse(&m_View, nullptr, &w)) D3DXMatrixIdentity(&m_View);

  const float* t = nullptr;
  if (m_pTarget)
    t = m_pTarget->GetWorldPosition();
  else if (m_UseTargetPoint)
    t = m_TargetPoint;
  if (t) {
    // Swapping x and y mirrors the points, and swapping rows 0 and 1 below puts the same mirroring
    // into the matrix. Looking along +y with z up then has +x on the right; without the swaps the
    // left-handed look-at would give -x.
    D3DXVECTOR3 eye(m_WorldMatrix._42, m_WorldMatrix._41, m_WorldMatrix._43);
    D3DXVECTOR3 at(t[1], t[0], t[2]);
    D3DXVECTOR3 up(0, 0, 1);
    D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
    for (int c = 0; c < 4; ++c) std::swap(m_View.m[0][c], m_View.m[1][c]);
  }
  D3DXVECTOR3 u(m_View._12, m_View._22, m_View._32), r(m_View._11, m_View._21, m_View._31);
  D3DXVec3Normalize(&m_UpVector, &u);
  D3DXVec3Normalize(&m_RightVector, &r);
}

void Camera::Apply(IDirect3DDevice9* device) {
  g_ActiveCamera = this;
  // Has to precede the projection upload below, because a running animation rebuilds the
  // projection here.
  UpdateView();
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  *manager.GetTransform(D3DTS_VIEW) = m_View;
  if (!device) device = manager.GetDevice();
  if (device) device->SetTransform(D3DTS_VIEW, &m_View);
  // Setting the projection through the manager also marks the clip plane for
  // recomputation, which the view change needs as well.
  manager.SetTransform(D3DTS_PROJECTION, &m_Projection);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &m_View, &m_Projection);
  PlanesOf(m, m_FrustumPlanes);
  std::memcpy(g_FrustumPlanes, m_FrustumPlanes, sizeof(g_FrustumPlanes));
}

// With m_SwapYZ the input (1, 2, 3) is stored as (1, 3, 2), the counterpart of the exchange in
// GetWorldPosition.
void Camera::SetPosition(const float* p) {
  m_LocalMatrix._41 = p[0];
  m_LocalMatrix._42 = m_SwapYZ ? p[2] : p[1];
  m_LocalMatrix._43 = m_SwapYZ ? p[1] : p[2];
  UpdateTree();
}

void Camera::SetAspectRatio(float aspect) {
  m_Aspect = aspect;
  UpdateProjection();
}

D3DXVECTOR3 Camera::GetDirection() {
  UpdateView();
  return D3DXVECTOR3(m_View._13, m_View._23, m_View._33);
}

D3DXVECTOR3 Camera::GetUpVector() {
  UpdateView();
  if (m_SwapYZ) return D3DXVECTOR3(m_UpVector.x, m_UpVector.z, m_UpVector.y);
  return m_UpVector;
}

// Uses m_View as it stands, so the view must be up to date before the call; the global planes stay
// untouched.
const D3DXPLANE* Camera::UpdateFrustumPlanes() {
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &m_View, &m_Projection);
  PlanesOf(m, m_FrustumPlanes);
  return m_FrustumPlanes;
}

void Camera::SetFov(float fov) {
  m_Fov = fov;
  UpdateProjection();
}

void Camera::SetFovAnimated(float fov, float seconds) {
  if (seconds < kEpsilon) {
    SetFov(fov);
    return;
  }
  // Starting from the current value lets a new animation take over midway without a jump.
  m_FovStart = m_Fov;
  m_FovTarget = fov;
  m_FovTimer.SetTime(seconds);
  m_FovDuration = seconds;
  UpdateProjection();
}

void Camera::SetNearPlane(float value) {
  m_Near = value;
  UpdateProjection();
}

void Camera::SetFarPlane(float value) {
  m_Far = value;
  UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height) {
  m_OrthoWidth = width;
  m_OrthoHeight = height;
  UpdateProjection();
}

void Camera::SetConstantHorizontalFov(bool value) {
  m_ConstantHorizontalFov = value;
  UpdateProjection();
}

// UpdateView asks the object for its position, so the camera follows a moving target. The target
// has to stay alive until it is replaced or cleared.
void Camera::SetTargetObject(Object* target) {
  m_pTarget = target;
  m_UseTargetPoint = false;
}

void Camera::SetTargetPoint(const float* p) {
  std::memcpy(m_TargetPoint, p, sizeof(m_TargetPoint));
  m_UseTargetPoint = true;
  m_pTarget = nullptr;
}

void Camera::ClearTarget() {
  m_pTarget = nullptr;
  std::memset(m_TargetPoint, 0, sizeof(m_TargetPoint));
  m_UseTargetPoint = false;
}

// Follows the same precedence as UpdateView, target object before target point; without either it
// returns the origin, not null.
const float* Camera::GetTargetPosition() {
  static const float origin[3] = {0, 0, 0};
  if (m_pTarget) return m_pTarget->GetWorldPosition();
  if (m_UseTargetPoint) return m_TargetPoint;
  return origin;
}

void Camera::EnableKeepHeight() {
  m_KeepHeight = true;
  m_HeightSaved = false;
}

D3DXVECTOR3 Camera::GetRayDirection(float x, float y) {
  D3DXMATRIX m, inverse;
  D3DXMatrixMultiply(&m, &m_View, &m_Projection);
  // x and y run from 0 to 1 from the top left corner, so (0.5, 0.5) maps to the centre (0, 0). In
  // a perspective with near 1 and far 101, depth -100 unprojects to about 0.01 in front of the
  // eye, on the ray through that point.
  D3DXVECTOR3 p(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f), q;
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return D3DXVECTOR3(0, 0, 0);
  D3DXVec3TransformCoord(&q, &p, &inverse);
  const float* w = GetWorldPosition();
  D3DXVECTOR3 d = q - D3DXVECTOR3(w[0], w[1], w[2]), out;
  D3DXVec3Normalize(&out, &d);
  return out;
}

bool Camera::DecomposeAngles(const D3DXMATRIX& w, float* a, float* b, float* c) {
  // In a rotation without scale _13 is the sine of b. At 1 or beyond asin has no further range,
  // and a and c turn about the same axis: c is set to 0, a takes the whole turn, and false reports
  // that the split is not unique.
  if (w._13 >= 1.0f) {
    *a = std::atan2(w._21, w._22);
    *b = D3DX_PI / 2;
    *c = 0;
    return false;
  }
  if (w._13 <= -1.0f) {
    *a = -std::atan2(w._21, w._22);
    *b = -D3DX_PI / 2;
    *c = 0;
    return false;
  }
  *a = std::atan2(-w._23, w._33);
  *b = std::asin(w._13);
  *c = std::atan2(-w._12, w._11);
  return true;
}
