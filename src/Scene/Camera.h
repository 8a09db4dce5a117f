// The scene camera: an object whose world matrix (right-handed, Z up, looking
// down its local −Z) becomes a left-handed Direct3D view, with a perspective
// or orthographic projection, look-at targets, keep-height and an animated
// field of view. Also the process-wide camera pointers and frustum planes.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include "Scene/Object.h"
#include "Utils/Timer.h"

namespace ScenePack {
class Camera;
}  // namespace ScenePack

class alignas(16) Camera : public Object {
 public:
  explicit Camera(const std::string& name);
  explicit Camera(const ScenePack::Camera& record);
  Camera(const Camera& source, const std::string& name);
  Camera& operator=(const Camera& other);
  ~Camera() override;

  int GetType() override { return 2; }
  // With swap-Y/Z on, a shared triple (x, z, y), valid until the next call.
  const float* GetWorldPosition() override;

  // ---- Slots appended by the camera ----
  // Becomes the active camera and sets view and projection on the device.
  virtual void Apply(IDirect3DDevice9* device);
  // Local translation ← p (or (p.x, p.z, p.y) with swap-Y/Z), then UpdateTree.
  virtual void SetPosition(const float* p);
  // Advances the fov animation, recomputes view, up and right vectors.
  virtual void UpdateView();

  void UpdateProjection();
  void SetAspectRatio(float aspect);
  // The viewing direction in world space (third column of the view).
  D3DXVECTOR3 GetDirection();
  D3DXVECTOR3 GetUpVector();
  D3DXVECTOR3 GetRightVector() const { return m_RightVector; }
  // Planes of view × projection into this camera only.
  const D3DXPLANE* UpdateFrustumPlanes();
  const D3DXPLANE* GetFrustumPlanes() const { return m_FrustumPlanes; }
  void SetFov(float fov);
  void SetFovAnimated(float fov, float seconds);
  void SetNearPlane(float value);
  void SetFarPlane(float value);
  void SetOrthoSize(float width, float height);
  void SetConstantHorizontalFov(bool value);
  float GetFov() const { return m_Fov; }
  float GetNearPlane() const { return m_Near; }
  float GetFarPlane() const { return m_Far; }
  float GetAspectRatio() const { return m_Aspect; }
  float GetOrthoWidth() const { return m_OrthoWidth; }
  float GetOrthoHeight() const { return m_OrthoHeight; }
  bool IsOrthographic() const { return m_Orthographic; }
  void SetTargetObject(Object* target);
  void SetTargetPoint(const float* p);
  void ClearTarget();
  Object* GetTargetObject() const { return m_pTarget; }
  const float* GetTargetPosition();
  void SetSwapYZ(bool value) { m_SwapYZ = value; }
  void EnableKeepHeight();
  void DisableKeepHeight() { m_KeepHeight = false; }
  // Unit direction through a viewport point, x and y in 0..1 from the top left.
  D3DXVECTOR3 GetRayDirection(float x, float y);
  // Angles of a world matrix; false near the poles.
  static bool DecomposeAngles(const D3DXMATRIX& world, float* a, float* b, float* c);

  D3DXMATRIX m_Projection;
  D3DXMATRIX m_View;

 protected:
  void InitDefaults();
  void CopyCameraFields(const Camera& other);

  Object* m_pTarget = nullptr;
  float m_TargetPoint[3] = {0, 0, 0};
  bool m_UseTargetPoint = false;
  float m_KeptHeight = 0.0f;
  bool m_KeepHeight = false;
  bool m_HeightSaved = false;
  D3DXPLANE m_FrustumPlanes[6];
  bool m_Orthographic = false;
  D3DXVECTOR3 m_UpVector{0, 0, 1};
  D3DXVECTOR3 m_RightVector{1, 0, 0};
  float m_Fov = 1.5707964f;
  float m_FovDuration = 0.0f;
  CLocalTimer m_FovTimer;
  float m_FovTarget = 0.0f;
  float m_FovStart = 0.0f;
  float m_Near = 10.0f;
  float m_Far = 10000.0f;
  float m_Aspect = 1.3333334f;
  bool m_SwapYZ = false;
  bool m_CursorCaptured = false;
  int32_t m_SavedCursorX = 0;
  int32_t m_SavedCursorY = 0;
  bool m_ConstantHorizontalFov = false;
  float m_OrthoWidth = 1.0f;
  float m_OrthoHeight = 1.0f;
};

// The camera applied last (Camera::Apply).
extern Camera* g_ActiveCamera;
Camera* GetActiveCamera();
// The six planes (left, right, top, bottom, near, far) of the camera applied
// last; a point p is inside a plane when a·p.x + b·p.y + c·p.z + d > 0.
extern D3DXPLANE g_FrustumPlanes[6];
D3DXPLANE* GetFrustumPlanes();
// The scene's current camera, set at the start of every render pass; the
// environment map reads it.
extern Camera* g_CurrentCamera;
void SetCurrentCamera(Camera* camera);
// The camera a projection map projects from.
extern Camera* g_ProjectorCamera;
void SetProjectorCamera(Camera* camera);
// The camera the noise modifiers follow.
extern Camera* g_NoiseCamera;
void SetNoiseCamera(Camera* camera);
