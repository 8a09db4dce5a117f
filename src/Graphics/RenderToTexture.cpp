/*
 * Redirects drawing into a texture and back again. Create reads the device's limits and current
 * target and makes the texture; BeginRender saves the target, depth surface and viewport, binds
 * its own and clears them; EndRender puts the saved ones back and drops the references taken on
 * them, so the two calls belong in pairs. Textures and depth surfaces released by OnLostDevice are
 * made again when next needed. Depth surfaces are shared between instances through one cache. A
 * failed target or viewport switch clears m_Valid, after which rendering calls are refused until
 * Create succeeds.
 */
#include "Graphics/RenderToTexture.h"

#include <d3dx9.h>
#include <dxerr.h>

#include <algorithm>
#include <cmath>

#include "Graphics/BufferManager.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {
const char kSource[] = "src/Graphics/RenderToTexture";
#define RTT_ERROR() LogPrintf(g_Log, "Error in %s, line %u\n", kSource, (unsigned)__LINE__)

// Takes red, green, blue, alpha and packs them as D3DCOLOR with alpha on top, rounding to nearest:
// {1, 0.5, 0, 1} becomes 0xFFFF8000.
DWORD PackColor(const float c[4]) {
  auto channel = [](float v) -> DWORD {
    if (v >= 1.0f) return 255;
    if (v <= 0.0f) return 0;
    return (DWORD)(v * 255.0f + 0.5f);
  };
  return (channel(c[3]) << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}

// The factor is 1 / ln 2, which turns the natural logarithm into base 2; n must be at least 1.
float Log2(UINT n) { return std::log((float)n) * 1.442695f; }
}  // namespace

// ---- Power-of-two helpers and format names -----------------------------------------

UINT FloorPowerOfTwo(UINT n) { return (UINT)std::pow(2.0f, (float)(int)Log2(n)); }

// Rounds the exponent, not the size, so the switch lies near 1.414 times the lower power: 720
// (exponent 9.49) gives 512, while 768 (9.58) gives 1024.
UINT NearestPowerOfTwo(UINT n) {
  float l = Log2(n);
  int k = (int)l;
  if (l - (float)k >= 0.5f) ++k;
  return (UINT)std::pow(2.0f, (float)k);
}

bool IsPowerOfTwo(UINT n) {
  float l = Log2(n);
  return l - (float)(int)l < 1e-6f;
}

std::string GetFormatName(D3DFORMAT format) {
  switch ((DWORD)format) {
// Makes the case label and the returned text from one token, so the two cannot drift apart.
#define NAME(f) \
  case D3DFMT_##f: \
    return "D3DFMT_" #f;
    NAME(UNKNOWN) NAME(R8G8B8) NAME(A8R8G8B8) NAME(X8R8G8B8) NAME(R5G6B5) NAME(X1R5G5B5) NAME(A1R5G5B5)
    NAME(A4R4G4B4) NAME(R3G3B2) NAME(A8) NAME(A8R3G3B2) NAME(X4R4G4B4) NAME(A8P8) NAME(P8) NAME(L8) NAME(A8L8)
    NAME(A4L4) NAME(V8U8) NAME(L6V5U5) NAME(X8L8V8U8) NAME(Q8W8V8U8) NAME(V16U16) NAME(D16_LOCKABLE) NAME(D32)
    NAME(D15S1) NAME(D24S8) NAME(D24X8) NAME(D24X4S4) NAME(D16) NAME(L16) NAME(D32_LOCKABLE) NAME(S8_LOCKABLE)
    NAME(VERTEXDATA) NAME(INDEX16) NAME(INDEX32) NAME(Q16W16V16U16) NAME(R16F) NAME(G16R16F) NAME(A16B16G16R16F)
    NAME(R32F) NAME(G32R32F) NAME(A32B32G32R32F) NAME(CxV8U8) NAME(MULTI2_ARGB8) NAME(DXT1) NAME(DXT2) NAME(DXT3)
    NAME(DXT4) NAME(DXT5) NAME(YUY2) NAME(UYVY)
#undef NAME
    default:
      return "UNKNOWN FORMAT";
  }
}

bool CheckRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format) {
  return SUCCEEDED(
      d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

// The list is in order of preference, 32-bit formats before 16-bit ones, and the first that the
// adapter accepts as a render target in the current display mode wins. D3DFMT_UNKNOWN means none
// was accepted.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device) {
  IDirect3D9* d3d = nullptr;
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d) return D3DFMT_UNKNOWN;
  D3DDISPLAYMODE mode{};
  device->GetDisplayMode(0, &mode);
  D3DFORMAT result = D3DFMT_UNKNOWN;
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
    if (CheckRenderTargetFormat(d3d, mode.Format, f)) {
      result = f;
      break;
    }
  }
  d3d->Release();
  return result;
}

// ---- Depth-surface cache -------------------------------------------------------------

std::vector<IDirect3DSurface9*> g_DepthSurfaceCache;

// Drops only the cache's own references; a surface still held by a render target lives until that
// one lets go.
void ReleaseDepthSurfaceCache() {
  for (IDirect3DSurface9* s : g_DepthSurfaceCache) s->Release();
  g_DepthSurfaceCache.clear();
}

// ---- CManagedTexture ------------------------------------------------------------------

CManagedTexture::CManagedTexture(UINT width, UINT height) : m_Width(width), m_Height(height) {}

CManagedTexture::~CManagedTexture() {
  if (m_pTexture) m_pTexture->Release();
}

// Creates the texture on first use and again after OnLostDevice. The caller gets no reference of
// its own. Null means creation failed: m_LastResult holds the reason, and the next call tries
// again.
IDirect3DTexture9* CManagedTexture::GetTexture() {
  if (!m_pTexture) {
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice();
    m_LastResult = device->CreateTexture(m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_pTexture, nullptr);
    if (FAILED(m_LastResult)) m_pTexture = nullptr;
  }
  return m_pTexture;
}

void CManagedTexture::OnLostDevice() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
}

// ---- CRenderToTexture -------------------------------------------------------------------

namespace {
int g_RenderToTextureCount = 0;
}

CRenderToTexture::CRenderToTexture() { ++g_RenderToTextureCount; }

CRenderToTexture::~CRenderToTexture() {
  ReleaseResources();
  // The last render target gone: nobody can ask the cache any more.
  if (--g_RenderToTextureCount == 0) ReleaseDepthSurfaceCache();
  // These are still set when the object dies between BeginRender and EndRender.
  if (m_pSavedTarget) m_pSavedTarget->Release();
  if (m_pSavedDepth) m_pSavedDepth->Release();
  if (m_pDevice) m_pDevice->Release();
}

void CRenderToTexture::ReleaseResources() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  if (m_pDepthSurface) m_pDepthSurface->Release();
  m_pDepthSurface = nullptr;
}

// A device reset fails while default-pool resources exist, so the cache has to be emptied too. The
// recorded sizes and formats stay, which lets the getters rebuild what was released.
void CRenderToTexture::OnLostDevice() {
  ReleaseResources();
  ReleaseDepthSurfaceCache();
}

HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, UINT width, UINT height) {
  // The depth and size options are reset here too, so values set before Create are lost.
  m_Valid = m_CapsPow2 = m_CapsSquareOnly = m_CapsNonPow2Conditional = false;
  m_NonPowerOfTwo = m_TryNonPowerOfTwo = m_KeepDepth = m_UseDepth = false;
  D3DCAPS9 caps{};
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
    m_CapsKnown = true;
    m_CapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    m_CapsSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    m_CapsNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  }
  // The new device is referenced before the old one is released, and calling Create again with the
  // same device adds no second reference.
  if (m_pDevice != device) {
    device->AddRef();
    if (m_pDevice) m_pDevice->Release();
    m_pDevice = device;
  }
  HRESULT hr = device->GetViewport(&m_SavedViewport);
  if (FAILED(hr)) return m_Valid = false, hr;
  IDirect3DSurface9* target = nullptr;
  hr = device->GetRenderTarget(0, &target);
  if (FAILED(hr) || !target) return m_Valid = false, FAILED(hr) ? hr : E_FAIL;
  hr = target->GetDesc(&m_BackBufferDesc);
  target->Release();
  if (FAILED(hr)) return m_Valid = false, hr;
  m_Format = m_BackBufferDesc.Format;
  // The depth surface is only asked for, not kept; if the query fails, Create fails with it.
  IDirect3DSurface9* depth = nullptr;
  hr = device->GetDepthStencilSurface(&depth);
  if (depth) depth->Release();
  if (FAILED(hr)) return m_Valid = false, hr;
  m_Width = width ? width : m_BackBufferDesc.Width;
  m_Height = height ? height : m_BackBufferDesc.Height;
  hr = CreateTexture();
  if (FAILED(hr)) return hr;
  // Set after CreateTexture because that may change the size: on a device limited to powers of
  // two, 800 x 600 becomes 1024 x 512.
  m_TargetViewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
  m_Valid = true;
  return S_OK;
}

HRESULT CRenderToTexture::CreateTexture() {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  bool created = false;
  if (m_TryNonPowerOfTwo && m_CapsNonPow2Conditional && !m_CapsPow2) {
    LogPrintf(g_Log, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_Width,
              m_Height, GetFormatName(m_Format).c_str());
    if (SUCCEEDED(m_pDevice->CreateTexture(m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                           &m_pTexture, nullptr))) {
      m_NonPowerOfTwo = true;
      created = true;
    } else {
      m_pTexture = nullptr;
    }
  }
  if (!created) {
    if (m_CapsKnown && m_CapsPow2 && (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height))) {
      m_Width = NearestPowerOfTwo(m_Width);
      m_Height = NearestPowerOfTwo(m_Height);
    }
    LogPrintf(g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_Width, m_Height,
              GetFormatName(m_Format).c_str());
    HRESULT hr = D3DXCreateTexture(m_pDevice, m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                   &m_pTexture);
    if (FAILED(hr)) {
      m_pTexture = nullptr;
      m_Valid = false;
      LogPrintf(g_Log, "error %x - %s\n", (unsigned)hr, DXGetErrorDescriptionA(hr));
      RTT_ERROR();
      return hr;
    }
  }
  sm.AddCreatedTextureBytes(GetTextureMemorySize(m_pTexture));
  // D3DXCreateTexture may adjust the requested size to what the device supports, so the real one
  // is read back.
  D3DSURFACE_DESC d{};
  m_pTexture->GetLevelDesc(0, &d);
  LogPrintf(g_Log, "real params %u x %u\n", d.Width, d.Height);
  // A side is accepted if it is the requested length or its nearest power of two. Asking for 600
  // and getting 1024 matches neither 600 nor 512, so the texture is made again from rounded sizes.
  if ((d.Width != m_Width && d.Width != NearestPowerOfTwo(m_Width)) ||
      (d.Height != m_Height && d.Height != NearestPowerOfTwo(m_Height))) {
    m_Width = NearestPowerOfTwo(m_Width);
    m_Height = NearestPowerOfTwo(m_Height);
    m_pTexture->Release();
    m_pTexture = nullptr;
    LogPrintf(g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_Width, m_Height,
              GetFormatName(m_Format).c_str());
    HRESULT hr = D3DXCreateTexture(m_pDevice, m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                   &m_pTexture);
    if (FAILED(hr)) {
      m_pTexture = nullptr;
      m_Valid = false;
      LogPrintf(g_Log, "error %x\n", (unsigned)hr);
      RTT_ERROR();
      return hr;
    }
    sm.AddCreatedTextureBytes(GetTextureMemorySize(m_pTexture));
    LogPrintf(g_Log, "real params %u x %u\n", m_Width, m_Height);
    m_pTexture->GetLevelDesc(0, &d);
  }
  // From here on the members hold the real size, which a later re-creation starts from.
  m_Width = d.Width;
  m_Height = d.Height;
  CResourceManager::GetInstance().AddTexture(FormatCall("Render texture %ux%u", m_Width, m_Height), m_pTexture);
  return S_OK;
}

IDirect3DTexture9* CRenderToTexture::GetTexture() {
  if (!m_pTexture && m_pDevice) CreateTexture();
  return m_pTexture;
}

HRESULT CRenderToTexture::CreateDepthSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out) {
  LogPrintf(g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
            GetFormatName(format).c_str());
  // Recorded before anything can fail, so GetDepthSurface and BeginRender can repeat the request
  // later.
  m_DepthSizeKnown = true;
  m_DepthWidth = width;
  m_DepthHeight = height;
  m_DepthFormat = format;
  // Size and format must match exactly. Targets that match share one surface, so drawing into one
  // overwrites the depth values of the other.
  for (IDirect3DSurface9* s : g_DepthSurfaceCache) {
    D3DSURFACE_DESC d;
    if (SUCCEEDED(s->GetDesc(&d)) && d.Width == width && d.Height == height && d.Format == format) {
      LogPrintf(g_Log, "found in cache\n");
      s->AddRef();
      *out = s;
      return S_OK;
    }
  }
  HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, out, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "error %x\n", (unsigned)hr);
    return hr;
  }
  CDeviceStateManager::GetInstance().AddCreatedTextureBytes(width * height * GetFormatBytesPerPixel(format));
  D3DSURFACE_DESC d{};
  (*out)->GetDesc(&d);
  LogPrintf(g_Log, "real params %u x %u\n", d.Width, d.Height);
  (*out)->AddRef();  // the cache's own reference
  g_DepthSurfaceCache.push_back(*out);
  return S_OK;
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface() {
  if (!m_pDepthSurface && m_DepthSizeKnown && m_pDevice)
    CreateDepthSurface(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_pDepthSurface);
  return m_pDepthSurface;
}

HRESULT CRenderToTexture::BeginRender() {
  if (!m_Valid) {
    RTT_ERROR();
    return E_FAIL;
  }
  if (!m_pTexture) CreateTexture();
  if (!m_pTexture) {
    RTT_ERROR();
    m_Valid = false;
    return E_FAIL;
  }
  HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
  if (FAILED(hr)) return RTT_ERROR(), m_Valid = false, hr;
  hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
  if (FAILED(hr)) return RTT_ERROR(), m_Valid = false, hr;
  hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
  // D3DERR_NOTFOUND only says that no depth surface is bound; null is saved, and EndRender then
  // restores that state.
  if (FAILED(hr)) m_pSavedDepth = nullptr;
  if (FAILED(hr) && hr != D3DERR_NOTFOUND) return RTT_ERROR(), m_Valid = false, hr;

  IDirect3DSurface9* level0 = nullptr;
  m_pTexture->GetSurfaceLevel(0, &level0);
  if (m_UseDepth && !m_pDepthSurface) {
    // When sharing, the surface bound at this moment is taken with a reference of its own and kept
    // for later calls, until ReleaseResources drops it.
    if (m_ShareDepth && m_pSavedDepth) {
      m_pSavedDepth->AddRef();
      m_pDepthSurface = m_pSavedDepth;
    } else {
      CreateDepthSurface(m_DepthSizeKnown ? m_DepthWidth : m_Width, m_DepthSizeKnown ? m_DepthHeight : m_Height,
                         m_DepthSizeKnown ? m_DepthFormat : D3DFMT_D24S8, &m_pDepthSurface);
    }
  }
  hr = m_pDevice->SetRenderTarget(0, level0);
  // The device holds its own reference to the bound target, so the local one can go.
  if (level0) level0->Release();
  if (FAILED(hr)) return RTT_ERROR(), m_Valid = false, hr;
  hr = m_pDevice->SetDepthStencilSurface(m_UseDepth ? m_pDepthSurface : nullptr);
  if (FAILED(hr)) return RTT_ERROR(), m_Valid = false, hr;
  // Has to follow SetRenderTarget, which resets the viewport to the full size of the new target.
  hr = m_pDevice->SetViewport(&m_TargetViewport);
  if (FAILED(hr)) {
    m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    m_pDevice->SetViewport(&m_SavedViewport);
    RTT_ERROR();
    m_Valid = false;
    return hr;
  }
  // Depth is cleared only when it is in use and not to be kept; asking for a depth clear with no
  // depth surface bound would make the whole Clear fail.
  DWORD flags = (m_UseDepth && !m_KeepDepth) ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET;
  m_pDevice->Clear(0, nullptr, flags, PackColor(m_ClearColor), 1.0f, 0);
  return S_OK;
}

HRESULT CRenderToTexture::EndRender() {
  if (!m_Valid) return E_FAIL;
  HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
  if (SUCCEEDED(hr)) hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
  // The references are dropped even if restoring failed, and the pointers are nulled so that the
  // destructor does not release them twice.
  if (m_pSavedTarget) m_pSavedTarget->Release();
  if (m_pSavedDepth) m_pSavedDepth->Release();
  m_pSavedTarget = m_pSavedDepth = nullptr;
  if (FAILED(hr)) return RTT_ERROR(), m_Valid = false, hr;
  hr = m_pDevice->SetViewport(&m_SavedViewport);
  if (FAILED(hr)) RTT_ERROR(), m_Valid = false;
  return hr;
}

// Clears whatever target is bound at the time, so it belongs between BeginRender and EndRender. It
// uses transparent black, not m_ClearColor.
HRESULT CRenderToTexture::Clear() {
  if (!m_Valid) return E_FAIL;
  DWORD flags = (m_UseDepth && !m_KeepDepth) ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET;
  return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

// Does nothing for ordinary textures. Conditional non-power-of-two support demands clamped
// addressing, no mipmapping and no texture wrapping.
void CRenderToTexture::ApplyClampSampling(DWORD stage) {
  if (!m_NonPowerOfTwo) return;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  sm.SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  sm.SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  sm.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_NONE);
  sm.SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // The states for stages 0 to 7 have consecutive numbers, so the stage can be added; higher
  // stages do not follow on from them.
  sm.SetRenderState((D3DRENDERSTATETYPE)(D3DRS_WRAP0 + stage), 0);
}
