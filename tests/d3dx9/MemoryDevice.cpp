#include "MemoryDevice.h"

#include <cstring>

#include "Pixels.h"

namespace d3dxtest {

namespace {
UINT Half(UINT v) { return v > 1 ? v / 2 : 1; }
UINT Chain(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = Half(w);
    h = Half(h);
    ++n;
  }
  return n;
}
}  // namespace

MemorySurface::MemorySurface(MemoryDevice* device, UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : device_(device) {
  desc.Format = format;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = usage;
  desc.Pool = pool;
  desc.Width = w;
  desc.Height = h;
  pitch = qmdx::RowPitch(format, w) + 16;
  bits.assign(pitch * qmdx::RowCount(format, h), 0xCD);
  lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}
HRESULT MemorySurface::GetDesc(D3DSURFACE_DESC* d) {
  *d = desc;
  return D3D_OK;
}
HRESULT MemorySurface::LockRect(D3DLOCKED_RECT* lr, const RECT* rect, DWORD) {
  if (!lockable || locked || rect) return D3DERR_INVALIDCALL;
  locked = true;
  lr->pBits = bits.data();
  lr->Pitch = (INT)pitch;
  return D3D_OK;
}
HRESULT MemorySurface::UnlockRect() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  return D3D_OK;
}
HRESULT MemorySurface::GetDevice(IDirect3DDevice9** device) {
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

MemoryTexture::MemoryTexture(MemoryDevice* device, UINT w, UINT h, UINT n, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool) {
  for (UINT i = 0; i < n; ++i) {
    levels.push_back(new MemorySurface(device, w, h, format, usage, pool));
    w = Half(w);
    h = Half(h);
  }
}
MemoryTexture::~MemoryTexture() {
  for (MemorySurface* s : levels) s->Release();
}
HRESULT MemoryTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels.size()) return D3DERR_INVALIDCALL;
  return levels[level]->GetDesc(desc);
}
HRESULT MemoryTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (level >= levels.size()) return D3DERR_INVALIDCALL;
  levels[level]->AddRef();
  *surface = levels[level];
  return D3D_OK;
}
HRESULT MemoryTexture::LockRect(UINT level, D3DLOCKED_RECT* lr, const RECT* rect, DWORD flags) {
  if (level >= levels.size()) return D3DERR_INVALIDCALL;
  return levels[level]->LockRect(lr, rect, flags);
}
HRESULT MemoryTexture::UnlockRect(UINT level) {
  if (level >= levels.size()) return D3DERR_INVALIDCALL;
  return levels[level]->UnlockRect();
}

MemoryCubeTexture::MemoryCubeTexture(MemoryDevice* device, UINT edge, UINT n, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool)
    : levelCount(n) {
  for (UINT f = 0; f < 6; ++f) {
    UINT e = edge;
    for (UINT i = 0; i < n; ++i) {
      surfaces.push_back(new MemorySurface(device, e, e, format, usage, pool));
      e = Half(e);
    }
  }
}
MemoryCubeTexture::~MemoryCubeTexture() {
  for (MemorySurface* s : surfaces) s->Release();
}
HRESULT MemoryCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levelCount) return D3DERR_INVALIDCALL;
  return surfaces[level]->GetDesc(desc);
}
HRESULT MemoryCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  if ((UINT)face >= 6 || level >= levelCount) return D3DERR_INVALIDCALL;
  MemorySurface* s = surfaces[(UINT)face * levelCount + level];
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT MemoryDirect3D::CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT format) {
  return device_->refused.count(format) || !qmdx::IsSupportedFormat(format) ? D3DERR_NOTAVAILABLE : D3D_OK;
}

MemoryDevice::MemoryDevice() {
  caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_ALPHA;
  caps.MaxTextureWidth = 4096;
  caps.MaxTextureHeight = 4096;
}
HRESULT MemoryDevice::GetDirect3D(IDirect3D9** d3d) {
  *d3d = new MemoryDirect3D(this);
  return D3D_OK;
}
HRESULT MemoryDevice::GetDeviceCaps(D3DCAPS9* c) {
  *c = caps;
  return D3D_OK;
}
HRESULT MemoryDevice::GetDisplayMode(UINT, D3DDISPLAYMODE* mode) {
  *mode = D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8};
  return D3D_OK;
}
HRESULT MemoryDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  *p = D3DDEVICE_CREATION_PARAMETERS{};
  p->DeviceType = D3DDEVTYPE_HAL;
  return D3D_OK;
}
HRESULT MemoryDevice::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DTexture9** texture, HANDLE*) {
  if (!texture || w == 0 || h == 0 || !qmdx::IsSupportedFormat(format) || refused.count(format))
    return D3DERR_INVALIDCALL;
  UINT chain = Chain(w, h);
  if (levels == 0 || levels > chain) levels = chain;
  *texture = new MemoryTexture(this, w, h, levels, usage, format, pool);
  return D3D_OK;
}
HRESULT MemoryDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DCubeTexture9** texture, HANDLE*) {
  if (!texture || edge == 0 || !qmdx::IsSupportedFormat(format) || refused.count(format)) return D3DERR_INVALIDCALL;
  UINT chain = Chain(edge, edge);
  if (levels == 0 || levels > chain) levels = chain;
  *texture = new MemoryCubeTexture(this, edge, levels, usage, format, pool);
  return D3D_OK;
}
HRESULT MemoryDevice::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DSurface9** surface, HANDLE*) {
  if (!surface || !qmdx::IsSupportedFormat(format)) return D3DERR_INVALIDCALL;
  *surface = new MemorySurface(this, w, h, format, 0, pool);
  return D3D_OK;
}
HRESULT MemoryDevice::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                         IDirect3DSurface9** surface, HANDLE*) {
  if (!surface || !qmdx::IsSupportedFormat(format)) return D3DERR_INVALIDCALL;
  *surface = new MemorySurface(this, w, h, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  return D3D_OK;
}
HRESULT MemoryDevice::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) {
  auto* s = static_cast<MemorySurface*>(rt);
  auto* d = static_cast<MemorySurface*>(dest);
  if (s->desc.Width != d->desc.Width || s->desc.Height != d->desc.Height || s->desc.Format != d->desc.Format ||
      d->desc.Pool != D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  d->bits = s->bits;
  return D3D_OK;
}
HRESULT MemoryDevice::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dest) {
  ++updates;
  if (src->GetType() != dest->GetType()) return D3DERR_INVALIDCALL;
  if (src->GetType() == D3DRTYPE_TEXTURE) {
    auto* s = static_cast<MemoryTexture*>(src);
    auto* d = static_cast<MemoryTexture*>(dest);
    if (s->levels.size() != d->levels.size()) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < s->levels.size(); ++i) d->levels[i]->bits = s->levels[i]->bits;
    return D3D_OK;
  }
  auto* s = static_cast<MemoryCubeTexture*>(src);
  auto* d = static_cast<MemoryCubeTexture*>(dest);
  if (s->surfaces.size() != d->surfaces.size()) return D3DERR_INVALIDCALL;
  for (size_t i = 0; i < s->surfaces.size(); ++i) d->surfaces[i]->bits = s->surfaces[i]->bits;
  return D3D_OK;
}

}  // namespace d3dxtest
