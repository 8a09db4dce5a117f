/*
 * Free helpers around the Direct3D 9 device, along with registry, text and debug functions that do
 * not need it. The rectangle and fog functions set render states through the device state manager,
 * while textures, shaders and streams go to the device directly. The storage loaders share one
 * path: read the whole file, decode it with D3DX, report its size to the manager and hand the
 * texture to the caller. Timer, DrwaRect and SetGammaRamp keep static state for the whole process,
 * so earlier calls affect later ones.
 */
#include "Graphics/DXUtil.h"

#include <mmsystem.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/OverlayStates.h"
#include "Storage/MetaStorage.h"

namespace DXUtil {

// ---- Timer ------------------------------------------------------------------------

float Timer(int command) {
  // With the performance counter these times are in ticks, otherwise in seconds. A stopTime of 0
  // means the timer is not stopped.
  static bool initialised = false;
  static bool useCounter = false;
  static double frequency = 0;
  static double baseTime = 0;
  static double stopTime = 0;
  if (!initialised) {
    LARGE_INTEGER f;
    useCounter = QueryPerformanceFrequency(&f) && f.QuadPart != 0;
    frequency = useCounter ? (double)f.QuadPart : 0;
    initialised = true;
  }
  if (command != TIMER_START && command != TIMER_STOP && command != TIMER_GETAPPTIME) return -1.0f;

  double now;
  // While stopped, the stop moment stands in for the clock, so application time stays frozen; a
  // start needs the real time.
  if (stopTime != 0 && command != TIMER_START) {
    now = stopTime;
  } else if (useCounter) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    now = (double)c.QuadPart;
  } else {
    now = (double)(unsigned)timeGetTime() * 0.001;
  }

  switch (command) {
    case TIMER_START:
      // Moves the base by the length of the pause: stopped at 500 and started at 800, it grows by
      // 300 and the pause is not counted. On the first start stopTime is 0, so the base becomes
      // now.
      baseTime += now - stopTime;
      stopTime = 0;
      return 0.0f;
    case TIMER_STOP:
      if (stopTime == 0) stopTime = now;
      return 0.0f;
    default:
      return (float)(useCounter ? (now - baseTime) / frequency : now - baseTime);
  }
}

// ---- Screen rectangles ----------------------------------------------------------

namespace {
// The field order must follow the vertex format: position, then diffuse where present, then
// texture coordinates. XYZRHW positions are already in screen pixels and skip the transforms.
struct RectVertex {
  float x, y, z, rhw;
  float u, v;
};
struct DiffuseRectVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
}  // namespace

// Keeps its two buffers between calls: the indices are written when their buffer is made, the
// corners on each call because the size may change. Nothing is pushed or popped here, so the
// states it sets directly stay in force afterwards.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture) {
  if (!device) return;
  static std::shared_ptr<ManagedVertexBuffer> vertices;
  static std::shared_ptr<ManagedIndexBuffer> indices;
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
  // Made again only when a new manager replaced the one they were made in.
  if (!vertices || !vertices->GetInfo())
    VertexBufferManager::GetInstance().CreateManagedBuffer(vertices, 4 * sizeof(RectVertex), fvf,
                                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                           true, "DXUtil::DrwaRect");
  if (!indices || !indices->GetInfo()) {
    IndexBufferManager::GetInstance().CreateManagedBuffer(indices, 12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                          D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect");
    // The corners are top left, top right, bottom left and bottom right. Both triangles run
    // clockwise on screen, so culling treats them alike.
    static const WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(indices->GetData(true), kIndices, sizeof(kIndices));
  }
  // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
  // with pixels: width 800 spans -0.5 to 799.5.
  float w = (float)width - 0.5f, h = (float)height - 0.5f;
  RectVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
  std::memcpy(vertices->GetData(true), quad, sizeof(quad));

  IDirect3DVertexBuffer9* vb = vertices->GetBuffer();
  IDirect3DIndexBuffer9* ib = indices->GetBuffer();
  // Without its buffers there is nothing to draw from.
  if (!vb || !ib) return;

  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  device->SetStreamSource(0, vb, vertices->GetOffset(), sizeof(RectVertex));
  device->SetIndices(ib);
  device->SetFVF(fvf);
  device->SetVertexShader(nullptr);
  device->SetTexture(0, texture);
  device->SetTexture(1, nullptr);
  device->SetTexture(2, nullptr);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  SetScreenOverlayStates(sm, false, false);
  sm.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

void DrawRectEx(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR diffuse) {
  float l = (float)rect.left - 0.5f, t = (float)rect.top - 0.5f;
  float r = (float)rect.right - 0.5f, b = (float)rect.bottom - 0.5f;
  DiffuseRectVertex v[6] = {{l, t, 0, 1, diffuse, 0, 0}, {r, t, 0, 1, diffuse, 1, 0}, {r, b, 0, 1, diffuse, 1, 1},
                            {l, t, 0, 1, diffuse, 0, 0}, {r, b, 0, 1, diffuse, 1, 1}, {l, b, 0, 1, diffuse, 0, 1}};
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // Must stay paired with PopStates below; a return between the two would leave the push
  // unmatched.
  sm.PushStates();
  sm.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  sm.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  sm.SetRenderState(D3DRS_ZENABLE, FALSE);
  sm.SetRenderState(D3DRS_DEPTHBIAS, 0);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
  sm.SetRenderState(D3DRS_SRCBLEND, srcBlend);
  sm.SetRenderState(D3DRS_DESTBLEND, destBlend);
  sm.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  // The alpha argument travels as the texture factor: 128 becomes 0x80000000, and stage 0
  // multiplies it with the texture's alpha.
  sm.SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD)alpha << 24);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  sm.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTexture(0, texture);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  // Draws straight from the local array and leaves stream 0 unset, so a later draw from a buffer
  // must set its source again.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(DiffuseRectVertex));
  sm.PopStates();
}

void DrawAlphaRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                   bool alphaBlend, D3DCOLOR diffuse) {
  DrawRectEx(device, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, alphaBlend, diffuse);
}

// ---- Gamma ----------------------------------------------------------------------

void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double parameter) {
  static bool stored = false;
  static D3DGAMMARAMP ramp;
  // The device's ramp is read on the first call only. Later calls start from that stored copy, so
  // adjustments replace one another instead of adding up.
  if (!stored) {
    device->GetGammaRamp(0, &ramp);
    for (int i = 0; i < 256; ++i) {
      ramp.red[i] = (WORD)(ramp.red[i] << 8);
      ramp.green[i] = (WORD)(ramp.green[i] << 8);
      ramp.blue[i] = (WORD)(ramp.blue[i] << 8);
    }
    stored = true;
  }
  D3DGAMMARAMP out = ramp;
  for (int i = 2; i < 256; ++i) {
    out.red[i] = function(ramp.red[i], parameter);
    out.green[i] = function(ramp.green[i], parameter);
    out.blue[i] = function(ramp.blue[i], parameter);
  }
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &out);
}

// The cast keeps 16 bits, so entry * factor must stay below 65536: 32768 * 1.5 gives 49152, but
// 40000 * 2 = 80000 gives 14464.
WORD GammaScale(WORD entry, double factor) { return (WORD)(int)(entry * factor); }

// Works on the entry scaled to 0..1, so for a positive gamma 0 and 65535 stay fixed. Gamma 2 turns
// 16384 (about 0.25) into 32767 (about 0.5); values above 1 brighten.
WORD GammaCurve(WORD entry, double gamma) { return (WORD)(int)(std::pow(entry / 65535.0, 1.0 / gamma) * 65535.0); }

// ---- Textures from the main storage ---------------------------------------------

namespace {
// The whole file, or nothing when it is missing or cannot be read.
bool ReadStorageFile(const char* name, std::vector<uint8_t>& bytes) {
  Storage::CMainStorage& storage = Storage::CMainStorage::GetInstance();
  Storage::IStorageFile* file = storage.OpenFile(name ? name : "");
  if (!file) return false;
  DWORD size = file->GetSize();
  bytes.resize(size);
  // An empty file passes the final test with no bytes, which is why the loaders also check for
  // empty. A short read returns false.
  DWORD read = size ? file->Read(bytes.data(), size) : 0;
  storage.CloseFile(file);
  bytes.resize(read);
  return read == size;
}
}  // namespace

// Size, mip levels and format go to D3DX as given. The texture lives in the managed pool, and the
// caller owns the returned reference.
IDirect3DTexture9* CreateTextureFromStorage(const char* name, UINT width, UINT height, UINT mipLevels,
                                            D3DFORMAT format, D3DXIMAGE_INFO* info) {
  std::vector<uint8_t> bytes;
  if (!ReadStorageFile(name, bytes) || bytes.empty()) return nullptr;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(sm.GetDevice(), bytes.data(), (UINT)bytes.size(), width, height,
                                                 mipLevels, 0, format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 info, nullptr, &texture)))
    return nullptr;
  if (texture) sm.AddLoadedTextureBytes(GetTextureMemorySize(texture));
  return texture;
}

IDirect3DTexture9* CreateTextureFromStorage(const char* name) {
  std::vector<uint8_t> bytes;
  if (!ReadStorageFile(name, bytes) || bytes.empty()) return nullptr;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(D3DXCreateTextureFromFileInMemory(sm.GetDevice(), bytes.data(), (UINT)bytes.size(), &texture)))
    return nullptr;
  if (texture) sm.AddLoadedTextureBytes(GetTextureMemorySize(texture));
  return texture;
}

// Gives null for a missing, empty or undecodable file, like the 2D loaders; otherwise the caller
// must release the texture.
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name) {
  std::vector<uint8_t> bytes;
  if (!ReadStorageFile(name, bytes) || bytes.empty()) return nullptr;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DCubeTexture9* texture = nullptr;
  if (FAILED(D3DXCreateCubeTextureFromFileInMemory(sm.GetDevice(), bytes.data(), (UINT)bytes.size(), &texture)))
    return nullptr;
  if (texture) sm.AddLoadedTextureBytes(GetCubeTextureMemorySize(texture));
  return texture;
}

// ---- Projection and fog ----------------------------------------------------------

D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  D3DVIEWPORT9 vp{};
  sm.GetDevice()->GetViewport(&vp);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, sm.GetTransform(D3DTS_VIEW), sm.GetTransform(D3DTS_PROJECTION));
  D3DXVECTOR4 p;
  D3DXVec3Transform(&p, &world, &m);
  return D3DXVECTOR3((p.x / p.w * 0.5f + 0.5f) * (float)vp.Width, (0.5f - p.y / p.w * 0.5f) * (float)vp.Height, p.z);
}

namespace {
// Float render states are passed as the float's bit pattern in a DWORD: 1.0f must go in as
// 0x3F800000, not as 1.
DWORD Bits(float f) {
  return std::bit_cast<DWORD>(f);
}
}  // namespace

void ApplyPixelFog(const FogSettings& fog) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetRenderState(D3DRS_FOGENABLE, TRUE);
  sm.SetRenderState(D3DRS_FOGCOLOR, fog.color);
  sm.SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
  // Linear fog works from start and end, the exponential modes from density, so only the matching
  // values are written.
  if (fog.mode == D3DFOG_LINEAR) {
    sm.SetRenderState(D3DRS_FOGSTART, Bits(fog.start));
    sm.SetRenderState(D3DRS_FOGEND, Bits(fog.end));
  } else {
    sm.SetRenderState(D3DRS_FOGDENSITY, Bits(fog.density));
  }
}

void ApplyVertexFog(const FogSettings& fog) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE);
  sm.SetRenderState(D3DRS_FOGCOLOR, fog.color);
  sm.SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
  if (fog.mode == D3DFOG_LINEAR) {
    sm.SetRenderState(D3DRS_FOGSTART, Bits(fog.start));
    sm.SetRenderState(D3DRS_FOGEND, Bits(fog.end));
  } else {
    sm.SetRenderState(D3DRS_FOGDENSITY, Bits(fog.density));
  }
  // Range fog measures the distance from the eye instead of depth; Direct3D 9 offers it for vertex
  // fog only.
  if (fog.rangeFog) sm.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

// ---- Registry, text and debug helpers --------------------------------------------

HRESULT ReadStringRegKey(HKEY key, const char* name, char* value, DWORD size, const char* defaultValue) {
  DWORD type = 0, length = size;
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &length) != ERROR_SUCCESS && size > 0) {
    std::strncpy(value, defaultValue ? defaultValue : "", size - 1);
    value[size - 1] = 0;
  }
  return S_OK;
}

HRESULT WriteStringRegKey(HKEY key, const char* name, const char* value) {
  // The stored length includes the terminating zero, so "abc" writes 4 bytes.
  if (RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)std::strlen(value) + 1) != ERROR_SUCCESS)
    return E_FAIL;
  return S_OK;
}

HRESULT ReadIntRegKey(HKEY key, const char* name, DWORD* value, DWORD defaultValue) {
  DWORD type = 0, length = 4;
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &length) != ERROR_SUCCESS) *value = defaultValue;
  return S_OK;
}

HRESULT WriteIntRegKey(HKEY key, const char* name, DWORD value) {
  if (RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, 4) != ERROR_SUCCESS) return E_FAIL;
  return S_OK;
}

HRESULT ReadBoolRegKey(HKEY key, const char* name, BOOL* value, BOOL defaultValue) {
  DWORD type = 0, length = 4;
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &length) != ERROR_SUCCESS) *value = defaultValue;
  return S_OK;
}

HRESULT WriteBoolRegKey(HKEY key, const char* name, BOOL value) {
  // BOOL is a 4-byte integer, so it fits a REG_DWORD exactly.
  if (RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, 4) != ERROR_SUCCESS) return E_FAIL;
  return S_OK;
}

HRESULT ReadGuidRegKey(HKEY key, const char* name, GUID* value, const GUID& defaultValue) {
  DWORD type = 0, length = sizeof(GUID);
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &length) != ERROR_SUCCESS) *value = defaultValue;
  return S_OK;
}

HRESULT WriteGuidRegKey(HKEY key, const char* name, const GUID& value) {
  // Stored as the 16 bytes in memory order, which ReadGuidRegKey reads back unchanged.
  if (RegSetValueExA(key, name, 0, REG_BINARY, (const BYTE*)&value, sizeof(GUID)) != ERROR_SUCCESS) return E_FAIL;
  return S_OK;
}

void ConvertAnsiStringToWide(WCHAR* destination, const char* source, int count) {
  if (!destination || !source) return;
  // count includes the terminator: "abc" gives 4, so at most 3 characters are converted and
  // destination[3] gets the zero.
  if (count == -1) count = (int)std::strlen(source) + 1;
  if (count <= 0) return;
  MultiByteToWideChar(CP_ACP, 0, source, -1, destination, count - 1);
  destination[count - 1] = 0;
}

void ConvertWideStringToAnsi(char* destination, const WCHAR* source, int count) {
  if (!destination || !source) return;
  if (count == -1) {
    count = 1;
    for (const WCHAR* p = source; *p; ++p) ++count;
  }
  if (count <= 0) return;
  WideCharToMultiByte(CP_ACP, 0, source, -1, destination, count - 1, nullptr, nullptr);
  destination[count - 1] = 0;
}

void ConvertAnsiStringToGeneric(char* destination, const char* source, int count) {
  if (!destination || !source) return;
  if (count == -1) {
    std::strcpy(destination, source);
    return;
  }
  // Pads with zeros up to count, and terminates the text only when source is shorter than count.
  std::strncpy(destination, source, (size_t)count);
}

// Passes hr through, so a caller can trace and return in one statement. The message is sent on its
// own, so the 512-byte buffer limits only the file name.
HRESULT Trace(const char* file, DWORD line, HRESULT hr, const char* message) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), "%s(%ld): ", file ? file : "", (long)line);
  OutputDebugStringA(buffer);
  OutputDebugStringA(message ? message : "");
  if (FAILED(hr)) {
    std::snprintf(buffer, sizeof(buffer), "(hr=%08lx)\n", (unsigned long)(uint32_t)hr);
    OutputDebugStringA(buffer);
  }
  OutputDebugStringA("\n");
  return hr;
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // Processor ticks here, performance counter ticks in the other branch, so the unit depends on
  // the build.
  return __builtin_ia32_rdtsc();
#else
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return (uint64_t)c.QuadPart;
#endif
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc) {
  // GetRenderTarget adds a reference, hence the Release. If the target stays null, desc is left
  // untouched.
  IDirect3DSurface9* target = nullptr;
  device->GetRenderTarget(0, &target);
  if (!target) return false;
  target->GetDesc(desc);
  target->Release();
  return true;
}

}  // namespace DXUtil
