// Hiding mesh parts behind the scene's occluder rectangles: each frame every
// occluder in the view becomes a volume of five planes (the space behind it
// as seen from the camera); a part whose whole box lies in one volume is not
// drawn.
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

  // The rectangle of the object's first part in its x-y plane; enables.
  void AddOccluder(GeomObject* object);
  // Rebuilds the volumes for the camera; nothing when disabled or without one.
  void Cull(Camera* camera);
  void Enable() { m_Enabled = true; }
  void Disable() { m_Enabled = false; }
  bool IsActive() const { return m_Enabled && m_pCamera; }
  Camera* GetCamera() const { return m_pCamera; }
  bool IsEnabled() const { return m_Enabled; }
  const std::vector<Occluder>& GetOccluders() const { return m_Occluders; }
  const std::vector<Occluder>& GetVolumes() const { return m_Volumes; }
  // True when one volume alone holds all eight world-space corners.
  bool IsHidden(const D3DXVECTOR3* corners, int count) const;

 private:
  std::vector<Occluder> m_Occluders;
  std::vector<Occluder> m_Volumes;
  bool m_Enabled = false;
  const D3DXPLANE* m_pFrustumPlanes = nullptr;
  D3DXVECTOR3 m_CameraPosition{0, 0, 0};
  Camera* m_pCamera = nullptr;
};
