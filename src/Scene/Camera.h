// The least of a camera that the texture maps read: its view and projection
// matrices, kept current by the camera, and the current-camera pointers.
#pragma once

#include <d3dx9math.h>

class Camera {
 public:
  Camera();
  virtual ~Camera() = default;
  // Brings the view matrix up to date; this camera's matrices are set directly.
  virtual void UpdateView() {}

  D3DXMATRIX m_View;
  D3DXMATRIX m_Projection;
};

// Set by the scene to its current camera at the start of every frame.
extern Camera* g_CurrentCamera;
// The camera a projection map projects from; the player sets none.
extern Camera* g_ProjectorCamera;
