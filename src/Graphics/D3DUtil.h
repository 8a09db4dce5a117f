// Direct3D helpers: the device cursor from a cursor image, texture and shader
// loading, a texture colour key, material and light records, cube-face view
// matrices, mouse rotation and a simple look-at camera.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);
HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format);
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, DWORD key);
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader);
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
D3DXMATRIX GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face);
D3DXQUATERNION GetRotationFromCursor(D3DXQUATERNION* out, HWND window, float radius);

class ArcBall {
 public:
  ArcBall();
  void SetTranslationRadius(float radius) { m_TranslationRadius = radius; }
  // The window size and ball radius the ball point is measured against.
  void SetWindow(int width, int height, float radius) {
    m_Width = width, m_Height = height, m_Radius = radius;
  }
  bool HandleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  const D3DXMATRIX& GetRotationMatrix() const { return m_Rotation; }
  const D3DXMATRIX& GetTranslationMatrix() const { return m_Translation; }
  bool IsDragging() const { return m_bDragging; }

 private:
  D3DXVECTOR3 BallPoint(int x, int y) const;

  int m_Width = 0, m_Height = 0;
  float m_Radius = 0, m_TranslationRadius = 0;
  D3DXQUATERNION m_Down, m_Now;
  D3DXMATRIX m_Rotation, m_RotationStep, m_Translation, m_TranslationStep;
  bool m_bDragging = false;
};

class SimpleCamera {
 public:
  SimpleCamera();
  D3DXMATRIX* SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);

  D3DXVECTOR3 m_Eye, m_LookAt, m_Up, m_Direction, m_Cross;
  D3DXMATRIX m_View, m_Billboard;
  float m_Fov, m_Aspect, m_Near, m_Far;
  D3DXMATRIX m_Projection;
};
