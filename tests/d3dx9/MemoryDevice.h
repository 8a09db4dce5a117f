// A Direct3D 9 device that keeps textures and surfaces in plain memory, for
// testing the D3DX texture functions without a GPU: caps and accepted formats
// are set by the test, and the default pool is not lockable, as on Windows.
#pragma once

#include <atomic>
#include <set>
#include <vector>

#include "StubD3D9.h"

namespace d3dxtest {

class MemoryDevice;

template <typename Base>
class Counted : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class MemorySurface : public Counted<StubDirect3DSurface9> {
 public:
  MemorySurface(MemoryDevice* device, UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool);
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lr, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }

  D3DSURFACE_DESC desc{};
  size_t pitch = 0;  // wider than the rows, to catch code that ignores it
  std::vector<uint8_t> bits;
  bool lockable = true;
  bool locked = false;

 private:
  MemoryDevice* device_;
};

class MemoryTexture : public Counted<StubDirect3DTexture9> {
 public:
  MemoryTexture(MemoryDevice* device, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~MemoryTexture() override;
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return (DWORD)levels.size(); }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* lr, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;

  std::vector<MemorySurface*> levels;
};

class MemoryCubeTexture : public Counted<StubDirect3DCubeTexture9> {
 public:
  MemoryCubeTexture(MemoryDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~MemoryCubeTexture() override;
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return levelCount; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;

  UINT levelCount = 0;
  std::vector<MemorySurface*> surfaces;  // face-major
};

class MemoryDirect3D : public Counted<StubDirect3D9> {
 public:
  explicit MemoryDirect3D(MemoryDevice* device) : device_(device) {}
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                              D3DFORMAT format) override;

 private:
  MemoryDevice* device_;
};

class MemoryDevice : public Counted<StubDirect3DDevice9> {
 public:
  MemoryDevice();
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT, D3DDISPLAYMODE* mode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                          IDirect3DTexture9** texture, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** texture, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                               IDirect3DSurface9** surface, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) override;
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dest) override;

  D3DCAPS9 caps{};
  std::set<D3DFORMAT> refused;  // formats CheckDeviceFormat turns down
  int updates = 0;              // UpdateTexture calls
};

}  // namespace d3dxtest
