// A single additive, viewer-facing textured quad: flashes, glows, sparks.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

class Object;
class CDeviceStateManager;

struct BillBoardDesc {
  IDirect3DDevice9* device = nullptr;
  std::string textureFile;
  UINT size = 0;
  D3DXMATRIX placement;
  bool convertLuminance = false;
};

class BillBoard {
 public:
  explicit BillBoard(BillBoardDesc desc);
  virtual ~BillBoard();
  BillBoard(const BillBoard&) = delete;
  BillBoard& operator=(const BillBoard&) = delete;

  // Draws the quad: upright about world Z towards the camera, or in the
  // screen plane without one.
  void Render(float scale, Object* camera);
  // The quad's half-diagonals R and U (before the in-plane angle).
  void ComputeAxes(float scale, Object* camera, D3DXVECTOR3* right, D3DXVECTOR3* up, D3DXVECTOR3* axis) const;
  // The fixed-function states of a billboard draw.
  void SetRenderStates(CDeviceStateManager& stateManager);

  void SetVisible(bool visible) { m_Visible = visible; }
  void SetSize(UINT size) { m_Size = size; }
  void SetPlacement(const float* m16) { m_Placement = D3DXMATRIX(m16); }

  IDirect3DTexture9* m_pTexture = nullptr;
  bool m_Visible = true;
  UINT m_Size;
  D3DXMATRIX m_Placement;
  UINT m_Alpha = 255;
  UINT m_DepthTest = 0;
  float m_Angle = 0;
  IDirect3DDevice9* m_pDevice;
};
