// The device holder: render-state, texture-stage and sampler caches with their
// save stack, cached transforms and lights, the user clip plane, the list of
// device objects with the device reset, and the byte counters of resources.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <vector>

class SceneLights;

// Owns Direct3D resources that a device reset destroys. There is no restore
// call: a derived class creates its resources again when it next needs them.
class CDeviceObject {
 public:
  CDeviceObject();
  CDeviceObject(const CDeviceObject&);
  CDeviceObject& operator=(const CDeviceObject&) { return *this; }
  virtual ~CDeviceObject();
  virtual void OnLostDevice() = 0;
};

class CDeviceStateManager {
 public:
  static constexpr int kLevels = 11;  // base level + 10 save levels
  static constexpr int kStages = 8;
  static constexpr int kStageTypes = 33;
  static constexpr int kSamplerTypes = 14;
  static constexpr int kRenderStates = 210;
  static constexpr int kLights = 8;

  static CDeviceStateManager& GetInstance();

  void SetDevice(IDirect3DDevice9* device);
  IDirect3DDevice9* GetDevice() const { return m_pDevice; }

  void RegisterDeviceObject(CDeviceObject* object);
  void UnregisterDeviceObject(CDeviceObject* object);
  const std::vector<CDeviceObject*>& GetDeviceObjects() const { return m_DeviceObjects; }

  // Cached setters: a change to the value the device already holds costs
  // nothing; the first change of a state inside a save level records the
  // value to put back.
  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    DWORD& cached = m_RenderStates[state];
    if (cached == value) return;
    m_RenderStack.Record((DWORD)state, 0, cached);
    m_pDevice->SetRenderState(state, value);
    cached = value;
  }
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    DWORD& cached = m_StageStates[stage * kStageTypes + type];
    if (cached == value) return;
    m_StageStack.Record(stage, (DWORD)type, cached);
    m_pDevice->SetTextureStageState(stage, type, value);
    cached = value;
  }
  void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    DWORD& cached = m_SamplerStates[sampler * kSamplerTypes + type];
    if (cached == value) return;
    m_SamplerStack.Record(sampler, (DWORD)type, cached);
    m_pDevice->SetSamplerState(sampler, type, value);
    cached = value;
  }
  DWORD GetRenderState(D3DRENDERSTATETYPE state) const { return m_RenderStates[state]; }
  DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    return m_StageStates[stage * kStageTypes + type];
  }
  DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const {
    return m_SamplerStates[sampler * kSamplerTypes + type];
  }

  void PushStates();
  void PopStates();
  // Number of open save levels (0 at the base level).
  int GetStateLevel() const { return m_RenderStack.level; }

  void TestStateCache();

  // Transforms.
  D3DXMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type);
  void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* matrix);
  void SetProjectionDepthBias(float factor);
  float GetProjectionDepthBias() const { return m_DepthBias; }

  // Lights 0 to 7.
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT GetLight(DWORD index, D3DLIGHT9* out) const;
  bool IsLightEnabled(DWORD index) const { return m_Lights[index].enabled != 0; }
  int GetEnabledLightCount() const { return m_EnabledLights; }
  void SetLightOwner(SceneLights* owner) { m_pLightOwner = owner; }
  SceneLights* GetLightOwner() const { return m_pLightOwner; }

  // User clip plane 0, given in world space to the fixed-function pipeline
  // and in clip space to vertex shaders.
  HRESULT SetClipPlane(DWORD index, const float* plane);
  bool UpdateClipPlane();
  bool IsClipPlaneEnabled() const { return (m_RenderStates[D3DRS_CLIPPLANEENABLE] & 1) != 0; }
  void SetClipSpaceClipPlane();
  void SetWorldClipPlane();
  void MarkWorldClipPlaneSet() { m_WorldPlaneOnDevice = true; }

  // Device.
  bool ResetDevice(D3DPRESENT_PARAMETERS* parameters);
  void InvalidateDeviceObjects();
  D3DCAPS9* GetDeviceCaps();

  // Accounting (bytes).
  UINT GetTotalMemory() const { return m_TotalBytes; }
  UINT GetVertexBufferMemory() const { return m_VertexBufferBytes; }
  UINT GetIndexBufferMemory() const { return m_IndexBufferBytes; }
  UINT GetLoadedTextureMemory() const { return m_LoadedTextureBytes; }
  UINT GetCreatedTextureMemory() const { return m_CreatedTextureBytes; }
  void AddVertexBufferBytes(UINT bytes) { m_VertexBufferBytes += bytes, m_TotalBytes += bytes; }
  void AddIndexBufferBytes(UINT bytes) { m_IndexBufferBytes += bytes, m_TotalBytes += bytes; }
  void AddLoadedTextureBytes(UINT bytes) { m_LoadedTextureBytes += bytes, m_TotalBytes += bytes; }
  void AddCreatedTextureBytes(UINT bytes) { m_CreatedTextureBytes += bytes, m_TotalBytes += bytes; }
  void ReleaseVertexBufferBytes(UINT bytes) { m_VertexBufferBytes -= bytes, m_TotalBytes -= bytes; }
  void ReleaseIndexBufferBytes(UINT bytes) { m_IndexBufferBytes -= bytes, m_TotalBytes -= bytes; }

  // Creation through the device or D3DX, counted on success.
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out);
  HRESULT CreateRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DTexture9** out);
  HRESULT CreateFittedRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** out);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared);
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** out);
  HRESULT CreateDeviceCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out);
  HRESULT CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height, UINT levels, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                          D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                          IDirect3DTexture9** out);
  HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** out);
  HRESULT CreateTextureFromFileEx(LPCSTR file, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                  PALETTEENTRY* palette, IDirect3DTexture9** out);
  HRESULT CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** out);
  HRESULT CreateTextureFromResourceEx(HMODULE module, LPCSTR resource, UINT width, UINT height, UINT levels,
                                      DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                      D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                      IDirect3DTexture9** out);
  HRESULT CreateTextureFromResource(HMODULE module, LPCSTR resource, IDirect3DTexture9** out);
  HRESULT CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** out);

  // Names for messages; empty for a state without a name.
  static const char* GetRenderStateName(DWORD state);
  static const char* GetTextureStageTypeName(DWORD type);

 private:
  CDeviceStateManager();
  ~CDeviceStateManager() = default;
  CDeviceStateManager(const CDeviceStateManager&) = delete;
  CDeviceStateManager& operator=(const CDeviceStateManager&) = delete;

  // Save stack of one kind of state; every array is sized at construction.
  struct StateStack {
    struct Entry {
      DWORD key, type, previous;
    };
    int entries = 0;  // cache entries of this kind
    int typesPerKey = 1;
    int level = 0;
    std::vector<uint8_t> changed;  // kLevels x entries
    std::vector<Entry> records;    // kLevels x (entries + 1)
    std::vector<int> counts;       // kLevels

    void Init(int n, int perKey);
    void Record(DWORD key, DWORD type, DWORD previous) {
      size_t index = (size_t)key * typesPerKey + type;
      uint8_t& flag = changed[(size_t)level * entries + index];
      if (flag) return;
      flag = 1;
      records[(size_t)level * (entries + 1) + counts[level]++] = {key, type, previous};
    }
    void Push();
  };

  void UpdateClipSpacePlane();

  IDirect3DDevice9* m_pDevice = nullptr;
  DWORD m_StageStates[kStages * kStageTypes] = {};
  StateStack m_StageStack;
  DWORD m_SamplerStates[kStages * kSamplerTypes] = {};
  StateStack m_SamplerStack;
  DWORD m_RenderStates[kRenderStates] = {};
  StateStack m_RenderStack;

  D3DXMATRIX m_Transforms[15];
  float m_DepthBias = 0.0f;

  UINT m_TotalBytes = 0;
  UINT m_VertexBufferBytes = 0;
  UINT m_IndexBufferBytes = 0;
  UINT m_LoadedTextureBytes = 0;
  UINT m_CreatedTextureBytes = 0;

  struct LightRecord {
    BOOL enabled;
    D3DLIGHT9 light;
  };
  LightRecord m_Lights[kLights];
  int m_EnabledLights = 0;

  std::vector<CDeviceObject*> m_DeviceObjects;
  SceneLights* m_pLightOwner = nullptr;

  D3DXPLANE m_ClipSpacePlane{0, 0, 0, 0};
  D3DXPLANE m_WorldPlane{0, 0, 0, 0};
  bool m_ClipSpacePlaneStale = true;
  bool m_WorldPlaneOnDevice = true;
};

// Returns a + rand() % (b - a + 1).
int RandomInRange(int a, int b);

// Buffer creation for the buffer managers, counted on the manager.
HRESULT CreateAccountedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
HRESULT CreateAccountedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** out);
void ReleaseAccountedVertexBufferBytes(UINT bytes);
void ReleaseAccountedIndexBufferBytes(UINT bytes);
UINT GetVertexStride(DWORD fvf);
UINT GetIndexStride(D3DFORMAT format);

// Resource sizes as the counters take them.
UINT GetFormatBytesPerPixel(D3DFORMAT format);
UINT GetFormatBitsPerPixel(D3DFORMAT format);
UINT GetSurfaceLevelSize(D3DFORMAT format, UINT width, UINT height);
UINT GetTextureMemorySize(IDirect3DTexture9* texture);
UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* cube);
UINT GetSurfaceMemorySize(IDirect3DSurface9* surface);

// Symbolic name of an HRESULT for device error messages.
const char* GetHResultName(HRESULT hr);
