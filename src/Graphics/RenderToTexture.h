// Render-target textures in the default pool that come back by themselves
// after a device loss, and the helpers that name formats and round sizes.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Utils/RefCounter.h"

// A shared render-target texture of a fixed size, created on first use.
class CManagedTexture : public CDeviceObject, public RefCounter {
 public:
  CManagedTexture(UINT width, UINT height);
  ~CManagedTexture() override;

  IDirect3DTexture9* GetTexture();
  HRESULT GetLastResult() const { return m_LastResult; }
  void OnLostDevice() override;

 private:
  IDirect3DTexture9* m_pTexture = nullptr;
  UINT m_Width, m_Height;
  UINT m_Levels = 1;
  DWORD m_Usage = D3DUSAGE_RENDERTARGET;
  D3DFORMAT m_Format = D3DFMT_X8R8G8B8;
  D3DPOOL m_Pool = D3DPOOL_DEFAULT;
  HRESULT m_LastResult = 0;
};

// Redirects drawing into a texture of its own and puts the device's target,
// depth surface and viewport back afterwards.
class CRenderToTexture : public CDeviceObject {
 public:
  CRenderToTexture();
  CRenderToTexture(const CRenderToTexture&) = delete;
  CRenderToTexture& operator=(const CRenderToTexture&) = delete;
  ~CRenderToTexture() override;

  HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height);
  HRESULT CreateTexture();
  IDirect3DTexture9* GetTexture();
  HRESULT BeginRender();
  HRESULT EndRender();
  HRESULT Clear();
  void SetTargetViewport(const D3DVIEWPORT9& viewport) { m_TargetViewport = viewport; }
  HRESULT CreateDepthSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out);
  IDirect3DSurface9* GetDepthSurface();
  void ApplyClampSampling(DWORD stage);
  bool IsValid() const { return m_Valid; }
  bool IsNonPowerOfTwo() const { return m_NonPowerOfTwo; }
  UINT GetWidth() const { return m_Width; }
  UINT GetHeight() const { return m_Height; }
  D3DFORMAT GetFormat() const { return m_Format; }
  void OnLostDevice() override;
  void ReleaseResources();

  // Options; the player leaves them as constructed.
  bool m_UseDepth = false;
  bool m_ShareDepth = false;
  bool m_KeepDepth = false;
  bool m_TryNonPowerOfTwo = false;
  float m_ClearColor[4] = {0, 0, 0, 1};

 private:
  bool m_Valid = false;
  bool m_CapsKnown = false;
  bool m_CapsPow2 = false;
  bool m_CapsSquareOnly = false;
  bool m_CapsNonPow2Conditional = false;
  bool m_NonPowerOfTwo = false;
  UINT m_Width = 0, m_Height = 0;
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  D3DSURFACE_DESC m_BackBufferDesc{};
  IDirect3DTexture9* m_pTexture = nullptr;
  IDirect3DSurface9* m_pSavedTarget = nullptr;
  IDirect3DSurface9* m_pSavedDepth = nullptr;
  IDirect3DSurface9* m_pDepthSurface = nullptr;
  IDirect3DDevice9* m_pDevice = nullptr;
  bool m_DepthSizeKnown = false;
  UINT m_DepthWidth = 0, m_DepthHeight = 0;
  D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
  D3DVIEWPORT9 m_SavedViewport{};
  D3DVIEWPORT9 m_TargetViewport{};
};

// Depth surfaces shared between render targets of equal size and format. The
// list holds one reference per entry, so what it hands out is alive.
extern std::vector<IDirect3DSurface9*> g_DepthSurfaceCache;
void ReleaseDepthSurfaceCache();

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);
bool CheckRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format);
std::string GetFormatName(D3DFORMAT format);
UINT FloorPowerOfTwo(UINT n);
UINT NearestPowerOfTwo(UINT n);
bool IsPowerOfTwo(UINT n);
