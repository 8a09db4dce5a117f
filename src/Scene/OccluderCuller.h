// Hiding mesh parts behind the scene's occluder rectangles.
#pragma once

#include <d3dx9math.h>

#include <vector>

class Camera;
class GeomObject;

class OccluderCuller {
 public:
  // Four corners (object space among the occluders, world space among the
  // volumes), the occluder object and five planes (zero among the occluders).
  struct Occluder {
    D3DXVECTOR3 corners[4];
    GeomObject* object = nullptr;
    D3DXPLANE planes[5];
  };

  OccluderCuller();

  void AddOccluder(GeomObject* object);
  // Rebuilds the volumes for the camera.
  void Cull(Camera* camera);
  void Enable() { m_Enabled = true; }
  void Disable() { m_Enabled = false; }
  bool IsActive() const { return m_Enabled && m_pCamera; }
  Camera* GetCamera() const { return m_pCamera; }
  bool IsEnabled() const { return m_Enabled; }
  const std::vector<Occluder>& GetOccluders() const { return m_Occluders; }
  const std::vector<Occluder>& GetVolumes() const { return m_Volumes; }

 private:
  std::vector<Occluder> m_Occluders;
  std::vector<Occluder> m_Volumes;
  bool m_Enabled = false;
  const D3DXPLANE* m_pFrustumPlanes = nullptr;
  D3DXVECTOR3 m_CameraPosition{0, 0, 0};
  Camera* m_pCamera = nullptr;
};
