/*
 * Keeps a copy of the Direct3D 9 device's render, texture stage and sampler states, so that a
 * saved level can be restored by sending only the values that differ. SetDevice seeds that copy
 * and has to run before the methods that talk to the device. PushStates opens a level, and
 * PopStates writes the level's recorded old values back. The same singleton mirrors transforms,
 * lights and a clip plane, warns registered objects before a reset, and adds the sizes of the
 * buffers and textures it creates to byte counters. Free functions near the end compute those
 * sizes, and a separate, replaceable record totals texture bytes.
 */
#include "Graphics/DeviceStateManager.h"

#include <dxerr.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Graphics/BufferManager.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

// ---- Device objects ----------------------------------------------------------

CDeviceObject::CDeviceObject() { CDeviceStateManager::GetInstance().RegisterDeviceObject(this); }
// A copy has its own address, so it delegates to the default constructor and gets registered too.
// An implicit copy constructor would skip that, and the copy would never receive OnLostDevice.
CDeviceObject::CDeviceObject(const CDeviceObject&) : CDeviceObject() {}
// Keeps pointers to destroyed objects out of the list that InvalidateDeviceObjects walks.
CDeviceObject::~CDeviceObject() { CDeviceStateManager::GetInstance().UnregisterDeviceObject(this); }

void CDeviceStateManager::RegisterDeviceObject(CDeviceObject* object) { m_DeviceObjects.push_back(object); }

// Removes every occurrence of the pointer and keeps the order of the others. A pointer that is not
// in the list changes nothing.
void CDeviceStateManager::UnregisterDeviceObject(CDeviceObject* object) {
  m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object), m_DeviceObjects.end());
}

// ---- Construction and the device ---------------------------------------------

CDeviceStateManager& CDeviceStateManager::GetInstance() {
  // Lives until the process ends; device objects may outlive static
  // destruction order, so it is never destroyed.
  static CDeviceStateManager* instance = new CDeviceStateManager;
  return *instance;
}

// Allocates the storage of all levels at once, so that Push only has to clear. Level L owns n
// flags starting at L * n and n + 1 records starting at L * (n + 1). With n = 10, level 2 has
// flags 20 to 29 and records 22 to 32. Code that reads the records must use the same n + 1 stride,
// as PopStates does.
void CDeviceStateManager::StateStack::Init(int n, int perKey) {
  entries = n;
  typesPerKey = perKey;
  level = 0;
  changed.assign((size_t)kLevels * n, 0);
  records.assign((size_t)kLevels * (n + 1), Entry{0, 0, 0});
  counts.assign(kLevels, 0);
}

// Old records of the level may stay in place, because counts decides how many of them are read.
// There is no bounds check here; PushStates makes it before calling.
void CDeviceStateManager::StateStack::Push() {
  ++level;
  std::memset(&changed[(size_t)level * entries], 0, entries);
  counts[level] = 0;
}

CDeviceStateManager::CDeviceStateManager() {
  // Stage and sampler states need a stage and a type to find an entry, while a render state is
  // found by its key alone and so has one type per key.
  m_StageStack.Init(kStages * kStageTypes, kStageTypes);
  m_SamplerStack.Init(kStages * kSamplerTypes, kSamplerTypes);
  m_RenderStack.Init(kRenderStates, 1);
  for (auto& m : m_Transforms) D3DXMatrixIdentity(&m);
  for (auto& l : m_Lights) {
    std::memset(&l, 0, sizeof(l));
    // Zero is not a valid D3DLIGHTTYPE, so a light that was never set still reads back with a
    // valid type.
    l.light.Type = D3DLIGHT_POINT;
  }
}

namespace {

DWORD FloatBits(float f) {
  return std::bit_cast<DWORD>(f);
}

struct NamedState {
  // Used unchecked as an index into the state cache and the name lookup, so it must stay below
  // kRenderStates.
  DWORD state;
  const char* name;
  // The raw DWORD as the device stores it, which for float states is the float's bit pattern.
  DWORD initial;
};

// The states the manager names, row by row, with the values a fresh device holds.
const NamedState kRenderStateTable[] = {
    {7, "ZEnable", 1},
    {8, "FillMode", 3},
    {9, "ShadeMode", 2},
    {14, "ZWriteEnable", 1},
    {15, "AlphaTestEnable", 0},
    {16, "LastPixel", 1},
    {19, "SrcBlend", 2},
    {20, "DestBlend", 1},
    {22, "CullMode", 3},
    {23, "ZFunc", 4},
    {24, "AlphaRef", 0},
    {25, "AlphaFunc", 8},
    {26, "DitherEnable", 0},
    {27, "AlphaBlendEnable", 0},
    {28, "FogEnable", 0},
    {29, "SpecularEnable", 0},
    {34, "FogColor", 0},
    {35, "FogTableMode", 0},
    {36, "FogStart", 0x00000000},
    {37, "FogEnd", 0x3F800000},
    {38, "FogDensity", 0x3F800000},
    {195, "DepthBias", 0},
    {48, "RangeFogEnable", 0},
    {52, "StencilEnable", 0},
    {53, "StencilFail", 1},
    {54, "StencilZFail", 1},
    {55, "StencilPass", 1},
    {56, "StencilFunc", 8},
    {57, "StencilRef", 0},
    {58, "StencilMask", 0xFFFFFFFF},
    {59, "StencilWriteMask", 0xFFFFFFFF},
    {60, "TextureFactor", 0xFFFFFFFF},
    {128, "Wrap0", 0},
    {129, "Wrap1", 0},
    {130, "Wrap2", 0},
    {131, "Wrap3", 0},
    {132, "Wrap4", 0},
    {133, "Wrap5", 0},
    {134, "Wrap6", 0},
    {135, "Wrap7", 0},
    {136, "Clipping", 1},
    {137, "Lighting", 1},
    {139, "Ambient", 0},
    {140, "FogVertexMode", 0},
    {141, "ColorVertex", 1},
    {142, "LocalViewer", 1},
    {143, "NormalizeNormals", 0},
    {145, "DiffuseMaterialSource", 1},
    {146, "SpecularMaterialSource", 2},
    {147, "AmbientMaterialSource", 0},
    {148, "EmissiveMaterialSource", 0},
    {151, "VertexBlend", 0},
    {152, "ClipPlaneEnable", 0},
    {154, "PointSize", 0x3F800000},
    {155, "PointSizeMin", 0x3F800000},
    {156, "PointSpriteEnable", 0},
    {157, "PointScaleEnable", 0},
    {158, "PointScaleA", 0x3F800000},
    {159, "PointScaleB", 0},
    {160, "PointScaleC", 0},
    {161, "MultiSampleAntialias", 1},
    {162, "MultiSampleMask", 0xFFFFFFFF},
    {163, "PatchEdgeStyle", 0},
    {165, "DebugMonitorToken", 0xBAADCAFE},
    {166, "PointSizeMax", 0x42800000},
    {167, "IndexedVertexBlendEnable", 0},
    {168, "ColorWriteEnable", 15},
    {170, "TweenFactor", 0},
    {171, "BlendOp", 1},
};
// TestStateCache picks a row with rand() % 69, so a change in the number of rows has to be made
// there as well.
static_assert(sizeof(kRenderStateTable) / sizeof(kRenderStateTable[0]) == 69);

// Runs parallel to kStageTypeNames: one index gives both the type and its name. The type numbers
// have gaps, such as the jump from 11 to 22, so a type cannot index the names directly.
const DWORD kStageTypesNamed[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28};
const char* const kStageTypeNames[17] = {"ColorOp",      "ColorArg1",    "ColorArg2",    "AlphaOp",
                                         "AlphaArg1",    "AlphaArg2",    "BumpEnvMat00", "BumpEnvMat01",
                                         "BumpEnvMat10", "BumpEnvMat11", "TexCoordIndex", "BumpEnvLScale",
                                         "BumpEnvLOffset", "TextureTransformFlags", "ColorArg0", "AlphaArg0",
                                         "ResultArg"};

}  // namespace

// The first call spreads the table into an array indexed by state, and later calls only look up. A
// state that is out of range or has no row gives an empty string instead of null, so the result
// can be passed straight to a %s.
const char* CDeviceStateManager::GetRenderStateName(DWORD state) {
  static const char* names[kRenderStates] = {};
  static bool filled = false;
  if (!filled) {
    for (const auto& s : kRenderStateTable) names[s.state] = s.name;
    filled = true;
  }
  return state < (DWORD)kRenderStates && names[state] ? names[state] : "";
}

// A type outside the 17 named ones gives an empty string, never null.
const char* CDeviceStateManager::GetTextureStageTypeName(DWORD type) {
  for (int i = 0; i < 17; ++i)
    if (kStageTypesNamed[i] == type) return kStageTypeNames[i];
  return "";
}

// Fills the cache only and sends nothing to the device. The device must therefore be newly created
// or just reset, with its states at their defaults; otherwise cache and device would disagree from
// the start.
void CDeviceStateManager::SetDevice(IDirect3DDevice9* device) {
  m_pDevice = device;
  // States without a row in the table keep whatever the cache held before.
  for (const auto& s : kRenderStateTable) m_RenderStates[s.state] = s.initial;
  for (int s = 0; s < kStages; ++s) {
    // Row layout shared with PopStates: stage * kStageTypes + type.
    DWORD* st = &m_StageStates[s * kStageTypes];
    // Only stage 0 starts active. The fixed-function pipeline stops at the first stage whose color
    // operation is DISABLE, so the later stages have no effect until they are set.
    st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    for (int t = D3DTSS_BUMPENVMAT00; t <= D3DTSS_BUMPENVMAT11; ++t) st[t] = 0;
    // Each stage starts with the coordinate set of its own number, so stage 3 reads set 3.
    st[D3DTSS_TEXCOORDINDEX] = (DWORD)s;
    st[D3DTSS_BUMPENVLSCALE] = 0;
    st[D3DTSS_BUMPENVLOFFSET] = 0;
    st[D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
    st[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    st[D3DTSS_RESULTARG] = D3DTA_CURRENT;

    DWORD* sm = &m_SamplerStates[s * kSamplerTypes];
    sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sm[D3DSAMP_BORDERCOLOR] = 0;
    sm[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sm[D3DSAMP_MIPMAPLODBIAS] = 0;
    sm[D3DSAMP_MAXMIPLEVEL] = 0;
    sm[D3DSAMP_MAXANISOTROPY] = 1;
    sm[D3DSAMP_SRGBTEXTURE] = 0;
    sm[D3DSAMP_ELEMENTINDEX] = 0;
    sm[D3DSAMP_DMAPOFFSET] = 0;
  }
}

// ---- Save stack -----------------------------------------------------------------

// The stack holds ten save levels; a push beyond them or a pop below the base
// would write or read outside its storage, so both are refused.
void CDeviceStateManager::PushStates() {
  // Level 0 is the base and holds no saved values, which leaves kLevels - 1 usable levels. Testing
  // one stack is enough because all three are pushed and popped together.
  if (m_RenderStack.level >= kLevels - 1) {
    LogPrintf(g_Log, "Error: CDeviceStateManager::PushStates - all %d save levels are in use\n", kLevels - 1);
    return;
  }
  m_RenderStack.Push();
  m_StageStack.Push();
  m_SamplerStack.Push();
}

// Undoes what was recorded on the top level, one stack after the other, then drops that level. Old
// values go straight to the device and the cache instead of through the setters. If a state is
// cached as 1 and its record says 0, the device gets 0 and the cache follows; if the cache already
// says 0, no device call is made.
void CDeviceStateManager::PopStates() {
  if (m_RenderStack.level <= 0) {
    LogPrintf(g_Log, "Error: CDeviceStateManager::PopStates - no saved level to restore\n");
    return;
  }
  {
    StateStack& st = m_RenderStack;
    const auto* rec = &st.records[(size_t)st.level * (st.entries + 1)];
    // Records are applied from first to last, so if a key appeared twice on a level, the later
    // record would win. The result is right when each key is recorded once, with the value it had
    // when the level was opened.
    for (int i = 0; i < st.counts[st.level]; ++i) {
      DWORD& cached = m_RenderStates[rec[i].key];
      if (cached != rec[i].previous) {
        m_pDevice->SetRenderState((D3DRENDERSTATETYPE)rec[i].key, rec[i].previous);
        cached = rec[i].previous;
      }
    }
    // Lowered only after the loop, since the loop finds its records and their count through level.
    --st.level;
  }
  {
    StateStack& st = m_StageStack;
    const auto* rec = &st.records[(size_t)st.level * (st.entries + 1)];
    for (int i = 0; i < st.counts[st.level]; ++i) {
      DWORD& cached = m_StageStates[rec[i].key * kStageTypes + rec[i].type];
      if (cached != rec[i].previous) {
        m_pDevice->SetTextureStageState(rec[i].key, (D3DTEXTURESTAGESTATETYPE)rec[i].type, rec[i].previous);
        cached = rec[i].previous;
      }
    }
    --st.level;
  }
  {
    StateStack& st = m_SamplerStack;
    const auto* rec = &st.records[(size_t)st.level * (st.entries + 1)];
    for (int i = 0; i < st.counts[st.level]; ++i) {
      DWORD& cached = m_SamplerStates[rec[i].key * kSamplerTypes + rec[i].type];
      if (cached != rec[i].previous) {
        m_pDevice->SetSamplerState(rec[i].key, (D3DSAMPLERSTATETYPE)rec[i].type, rec[i].previous);
        cached = rec[i].previous;
      }
    }
    --st.level;
  }
}

// ---- Self-test ---------------------------------------------------------------------

int RandomInRange(int a, int b) { return a + rand() % (b - a + 1); }

namespace {

// With the Microsoft runtime, where RAND_MAX is 32767, this gives the bits of a float from 0 to 1
// inclusive.
DWORD RandomFloatBits() { return FloatBits((float)rand() / 32767.0f); }
// One rand call gives only 15 bits in the Microsoft runtime, so two calls are joined to reach the
// upper half of the word.
DWORD RandomWord() {
  DWORD high = (DWORD)rand() << 16;
  return high | (DWORD)rand();
}

DWORD RandomStageValue(DWORD type) {
  switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      // Gives 1 to 24; zero is left out because it is not a texture operation.
      return 1 + rand() % 24;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
      return RandomFloatBits();
    case D3DTSS_TEXCOORDINDEX:
      return rand() % 8;
    default:
      return rand() % 5;
  }
}

// Keeps each state within a range suited to its kind: enumerations start at their first value,
// masks and colors get a wide random word, and float states get float bits. A state that is not
// listed is treated as a switch and gets 0 or 1.
DWORD RandomRenderValue(DWORD state) {
  switch (state) {
    case 8: case 9: case 22:
      return 1 + rand() % 3;
    case 19: case 20:
      return 1 + rand() % 13;
    case 23: case 25: case 53: case 54: case 55: case 56:
      return 1 + rand() % 8;
    case 24: case 34: case 57: case 58: case 59: case 60: case 139: case 152: case 162:
      return RandomWord();
    case 36: case 37: case 38: case 154: case 155: case 158: case 159: case 160: case 166: case 170:
      return RandomFloatBits();
    case 145: case 146: case 147: case 148:
      return rand() % 3;
    case 151:
      // The values drawn here are not contiguous: half of the draws give 255 or 256, the other
      // half 0 to 3.
      if (rand() % 2 == 0) return 255 + rand() % 2;
      return rand() % 4;
    case 35: case 140:
      return rand() % 4;
    case 171:
      return 1 + rand() % 5;
    case 195:
      return (DWORD)(rand() % 17);
    case 128: case 129: case 130: case 131: case 132: case 133: case 134: case 135:
      return 0;
    default:
      return rand() % 2;
  }
}

}  // namespace

// Makes 1000 * 5000 = 5 million random writes through the setters, reads each one back from the
// device and logs any difference from the cache without stopping. It needs a device set by
// SetDevice, and one not created as a pure device, because a pure device does not support reading
// these states back.
void CDeviceStateManager::TestStateCache() {
  int opened = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    for (int change = 0; change < 5000; ++change) {
      if (rand() & 1) {
        DWORD stage = rand() % 4;
        DWORD type = kStageTypesNamed[rand() % 17];
        DWORD value = RandomStageValue(type);
        SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, value);
        DWORD device = 0;
        m_pDevice->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, &device);
        DWORD cached = GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type);
        if (device != cached)
          LogPrintf(g_Log,
                    "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; "
                    "DeviceValue: %s)\n",
                    stage, GetTextureStageTypeName(type), std::to_string((int)cached).c_str(),
                    std::to_string((int)device).c_str());
      } else {
        DWORD state = kRenderStateTable[rand() % 69].state;
        DWORD value = RandomRenderValue(state);
        SetRenderState((D3DRENDERSTATETYPE)state, value);
        DWORD device = 0;
        m_pDevice->GetRenderState((D3DRENDERSTATETYPE)state, &device);
        DWORD cached = GetRenderState((D3DRENDERSTATETYPE)state);
        if (device != cached)
          LogPrintf(g_Log, "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                    GetRenderStateName(state), std::to_string((int)cached).c_str(), std::to_string((int)device).c_str());
      }
    }
    // About one pass in ten opens or closes a level, so a level usually stays open over several
    // passes and collects changes from all of them. The counter opened keeps the test from popping
    // when it holds no level, and whatever is still open is popped at the end.
    if (rand() % 10 == 0) {
      if (rand() & 1) {
        if (opened < 9) PushStates(), ++opened;
      } else if (opened > 0) {
        PopStates(), --opened;
      }
    }
  }
  while (opened-- > 0) PopStates();
}

// ---- Transforms ---------------------------------------------------------------------

namespace {
// Indexes into m_Transforms. TransformSlot adds offsets to SLOT_WORLD1 and SLOT_TEXTURE0, so the
// three WORLD slots must stay consecutive and TEXTURE0 must stay last, with the seven slots after
// it used by the other texture matrices.
enum Slot { SLOT_OTHER, SLOT_VIEW, SLOT_WORLD, SLOT_PROJECTION, SLOT_WORLD1, SLOT_WORLD2, SLOT_WORLD3, SLOT_TEXTURE0 };

// Packs the sparse transform numbers into a small index. D3DTS_TEXTURE3 becomes 7 + 3 = 10, and
// 258 becomes SLOT_WORLD1 + 1, which is SLOT_WORLD2. All types without a slot of their own share
// SLOT_OTHER, which then holds the last one set.
int TransformSlot(D3DTRANSFORMSTATETYPE type) {
  DWORD t = (DWORD)type;
  if (t == D3DTS_VIEW) return SLOT_VIEW;
  if (t == D3DTS_PROJECTION) return SLOT_PROJECTION;
  if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return SLOT_TEXTURE0 + (int)(t - D3DTS_TEXTURE0);
  if (t == 256) return SLOT_WORLD;
  if (t >= 257 && t <= 259) return SLOT_WORLD1 + (int)(t - 257);
  return SLOT_OTHER;
}

const float kEpsilon = 1.1920929e-7f;
}  // namespace

// Returns a pointer into the cache, not a copy: its contents change with later SetTransform calls,
// and writing through it does not reach the device. For the projection it gives the matrix as the
// caller set it, without the depth bias.
D3DXMATRIX* CDeviceStateManager::GetTransform(D3DTRANSFORMSTATETYPE type) { return &m_Transforms[TransformSlot(type)]; }

// The cache gets the caller's matrix, while the device may get a projection rebuilt with its near
// plane moved out. A farther near plane gives the same point a slightly smaller depth, so biased
// geometry wins over coplanar geometry drawn without the bias.
void CDeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* matrix) {
  int slot = TransformSlot(type);
  m_Transforms[slot] = *matrix;
  const D3DXMATRIX& m = *matrix;
  // A bias of zero or below sends the matrix unchanged, and so does an _33 close to zero, which is
  // divided by below.
  if (slot == SLOT_PROJECTION && m_DepthBias > kEpsilon && std::fabs(m._33) > kEpsilon) {
    // Solves the planes back out of a D3DXMatrixPerspectiveFovLH matrix, where _33 = zf / (zf -
    // zn) and _43 = -zn * _33. With zn = 1 and zf = 101, _33 is 1.01 and _43 is -1.01: -1.01 / (1
    // - 1.01) gives 101, and (1 - 1 / 1.01) * 101 gives 1. A bias of 0.01 then puts the near plane
    // at 1.01. Other kinds of projection do not fit these formulas.
    float zf = m._43 / (1.0f - m._33);
    float fov = 2.0f * std::atan(1.0f / m._22);
    float aspect = m._22 / m._11;
    float zn = (1.0f - 1.0f / m._33) * zf * (1.0f + m_DepthBias);
    D3DXMATRIX biased;
    D3DXMatrixPerspectiveFovLH(&biased, fov, aspect, zn, zf);
    m_pDevice->SetTransform(D3DTS_PROJECTION, &biased);
  } else {
    m_pDevice->SetTransform(type, matrix);
  }
  // Only view and projection enter the product in UpdateClipSpacePlane, so other matrices leave
  // the computed plane valid.
  if (slot == SLOT_VIEW || slot == SLOT_PROJECTION) m_ClipSpacePlaneStale = true;
}

// Sends the projection again so that a new bias takes effect at once. It starts from the cached,
// unbiased matrix, so successive biases replace each other instead of adding up. Going back to 0
// restores the caller's own projection on the device.
void CDeviceStateManager::SetProjectionDepthBias(float factor) {
  if (std::fabs(m_DepthBias - factor) > kEpsilon) {
    m_DepthBias = factor;
    D3DXMATRIX projection = m_Transforms[SLOT_PROJECTION];
    SetTransform(D3DTS_PROJECTION, &projection);
  }
}

// ---- Lights ------------------------------------------------------------------------------

HRESULT CDeviceStateManager::LightEnable(DWORD index, BOOL enable) {
  // The index is not checked, so it must lie within m_Lights. The flag is compared by value, so
  // enable should be exactly TRUE or FALSE.
  LightRecord& l = m_Lights[index];
  if (l.enabled == enable) return S_OK;
  HRESULT hr = m_pDevice->LightEnable(index, enable);
  // On failure both the flag and the count of enabled lights stay as they were, still matching the
  // device.
  if (FAILED(hr)) return hr;
  l.enabled = enable;
  m_EnabledLights += enable ? 1 : -1;
  return hr;
}

// The cache takes the new light only if the device accepted it. Whether the light is enabled does
// not change.
HRESULT CDeviceStateManager::SetLight(DWORD index, const D3DLIGHT9* light) {
  HRESULT hr = m_pDevice->SetLight(index, light);
  if (SUCCEEDED(hr)) m_Lights[index].light = *light;
  return hr;
}

// The cached light is copied out in either case; E_FAIL only says that the light is not enabled,
// not that the output is unset.
HRESULT CDeviceStateManager::GetLight(DWORD index, D3DLIGHT9* out) const {
  *out = m_Lights[index].light;
  return m_Lights[index].enabled ? S_OK : E_FAIL;
}

// ---- Clip plane --------------------------------------------------------------------------

HRESULT CDeviceStateManager::SetClipPlane(DWORD index, const float* plane) {
  // One plane is cached, in world space, and the update methods below send it to the device as
  // plane 0.
  m_WorldPlane = D3DXPLANE(plane[0], plane[1], plane[2], plane[3]);
  m_ClipSpacePlaneStale = true;
  return m_pDevice->SetClipPlane(index, plane);
}

// Converts the cached world plane to clip space, and does the work only if the plane, the view or
// the projection changed since the last time.
void CDeviceStateManager::UpdateClipSpacePlane() {
  if (!m_ClipSpacePlaneStale) return;
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &m_Transforms[SLOT_VIEW], &m_Transforms[SLOT_PROJECTION]);
  // Planes transform by the inverse transpose of the matrix that transforms points, and
  // D3DXPlaneTransform expects to be given that matrix ready-made.
  D3DXMatrixInverse(&m, nullptr, &m);
  D3DXMatrixTranspose(&m, &m);
  D3DXPlaneTransform(&m_ClipSpacePlane, &m_WorldPlane, &m);
  m_ClipSpacePlaneStale = false;
}

// Direct3D 9 reads clip planes in world space for fixed-function vertices but in clip space when a
// vertex shader is bound, so the plane sent depends on the current shader. Call it after the
// shader is set. It returns true only when this call replaced the world plane with the clip-space
// one; with clipping disabled it returns false and changes nothing.
bool CDeviceStateManager::UpdateClipPlane() {
  if (!IsClipPlaneEnabled()) return false;
  IDirect3DVertexShader9* shader = nullptr;
  m_pDevice->GetVertexShader(&shader);
  if (shader) {
    // GetVertexShader adds a reference. Only whether a shader is bound matters here, so the
    // reference is given back at once.
    shader->Release();
    // Read before the flag is cleared below, because the return value reports the earlier state.
    bool wasWorld = m_WorldPlaneOnDevice;
    UpdateClipSpacePlane();
    m_pDevice->SetClipPlane(0, (const float*)&m_ClipSpacePlane);
    m_WorldPlaneOnDevice = false;
    return wasWorld;
  }
  m_pDevice->SetClipPlane(0, (const float*)&m_WorldPlane);
  m_WorldPlaneOnDevice = true;
  return false;
}

// Sends the clip-space plane without looking at the bound shader, for callers that know which
// space is needed. SetWorldClipPlane is its counterpart.
void CDeviceStateManager::SetClipSpaceClipPlane() {
  if (!IsClipPlaneEnabled()) return;
  UpdateClipSpacePlane();
  m_pDevice->SetClipPlane(0, (const float*)&m_ClipSpacePlane);
  m_WorldPlaneOnDevice = false;
}

void CDeviceStateManager::SetWorldClipPlane() {
  if (!IsClipPlaneEnabled()) return;
  m_pDevice->SetClipPlane(0, (const float*)&m_WorldPlane);
  m_WorldPlaneOnDevice = true;
}

// ---- Device reset ------------------------------------------------------------------------

void CDeviceStateManager::InvalidateDeviceObjects() {
  // Indexing: an object may not add or remove device objects here, but the
  // walk stays within the list even if one does.
  for (size_t i = 0; i < m_DeviceObjects.size(); ++i) m_DeviceObjects[i]->OnLostDevice();
}

// Objects are notified first because Reset fails while resources in the default pool still exist.
// They are notified on every attempt, so OnLostDevice must cope with being called again after a
// failed reset.
bool CDeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS* parameters) {
  InvalidateDeviceObjects();
  HRESULT hr = m_pDevice->Reset(parameters);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "FAILED to reset device: %s\n", GetHResultName(hr));
    // Slows down a caller that keeps retrying while the device cannot be reset yet.
    Sleep(500);
    return false;
  }
  // A successful reset puts device states back to their defaults, so the cache is seeded again to
  // match.
  SetDevice(m_pDevice);
  return true;
}

// Returns one static buffer that each call clears and fills again, so copy the result to keep it.
// Without a device all fields are zero.
D3DCAPS9* CDeviceStateManager::GetDeviceCaps() {
  static D3DCAPS9 caps;
  std::memset(&caps, 0, sizeof(caps));
  if (m_pDevice) m_pDevice->GetDeviceCaps(&caps);
  return &caps;
}

// ---- Creation ------------------------------------------------------------------------------

HRESULT CDeviceStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** out) {
  HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr);
  // Buffers are counted by the requested length. The caller later returns the same number of bytes
  // through ReleaseVertexBufferBytes.
  if (SUCCEEDED(hr)) AddVertexBufferBytes(length);
  return hr;
}

HRESULT CDeviceStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** out) {
  HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
  if (SUCCEEDED(hr)) AddIndexBufferBytes(length);
  return hr;
}

HRESULT CDeviceStateManager::CreateRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                       D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out) {
  HRESULT hr = m_pDevice->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
  // Measured from the finished texture rather than the arguments, since a level count of 0 asks
  // for a full mip chain whose length is known only afterwards.
  if (SUCCEEDED(hr) && *out) AddCreatedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateFittedRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                             D3DFORMAT format, D3DPOOL pool,
                                                             IDirect3DTexture9** out) {
  // Unlike the device's own CreateTexture, D3DX may adjust size, levels and format to what the
  // device supports. The real size can therefore differ from the request, which is another reason
  // to measure the result.
  HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, levels, usage, format, pool, out);
  if (SUCCEEDED(hr) && *out) AddCreatedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                       IDirect3DSurface9** out, HANDLE* shared) {
  HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, multisample, quality, discard, out, shared);
  if (SUCCEEDED(hr) && *out) AddCreatedTextureBytes(GetSurfaceMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DCubeTexture9** out) {
  HRESULT hr = D3DXCreateCubeTexture(m_pDevice, edge, levels, usage, format, pool, out);
  if (SUCCEEDED(hr) && *out) AddCreatedTextureBytes(GetCubeTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateDeviceCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                                     D3DPOOL pool, IDirect3DCubeTexture9** out) {
  HRESULT hr = m_pDevice->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
  if (SUCCEEDED(hr) && *out) AddCreatedTextureBytes(GetCubeTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height,
                                                             UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                             DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                             D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                             IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, levels, usage, format, pool,
                                                   filter, mipFilter, colorKey, info, palette, out);
  // Textures made from image data go to the loaded counter, while those created empty go to the
  // created counter.
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFileEx(LPCSTR file, UINT width, UINT height, UINT levels, DWORD usage,
                                                     D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                     IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, file, width, height, levels, usage, format, pool, filter,
                                            mipFilter, colorKey, info, palette, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, file, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromResourceEx(HMODULE module, LPCSTR resource, UINT width, UINT height,
                                                         UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                         DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                         D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                         IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, module, resource, width, height, levels, usage, format,
                                                pool, filter, mipFilter, colorKey, info, palette, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromResource(HMODULE module, LPCSTR resource, IDirect3DTexture9** out) {
  HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, module, resource, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetTextureMemorySize(*out));
  return hr;
}

HRESULT CDeviceStateManager::CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** out) {
  HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, out);
  if (SUCCEEDED(hr) && *out) AddLoadedTextureBytes(GetCubeTextureMemorySize(*out));
  return hr;
}

// ---- Free helpers ----------------------------------------------------------------------------

HRESULT CreateAccountedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
  return CDeviceStateManager::GetInstance().CreateVertexBuffer(length, usage, fvf, pool, out);
}
HRESULT CreateAccountedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** out) {
  return CDeviceStateManager::GetInstance().CreateIndexBuffer(length, usage, format, pool, out);
}
// Only adjusts the counter and releases no buffer. Pass the length used at creation, or the total
// drifts.
void ReleaseAccountedVertexBufferBytes(UINT bytes) { CDeviceStateManager::GetInstance().ReleaseVertexBufferBytes(bytes); }
void ReleaseAccountedIndexBufferBytes(UINT bytes) { CDeviceStateManager::GetInstance().ReleaseIndexBufferBytes(bytes); }
UINT GetVertexStride(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }
// Any format other than INDEX16 is taken as 32-bit.
UINT GetIndexStride(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }

// Returns 0 for formats not listed, which then add nothing to the memory totals. Block-compressed
// formats are handled in GetSurfaceLevelSize before this is called.
UINT GetFormatBytesPerPixel(D3DFORMAT format) {
  switch ((DWORD)format) {
    case 21: case 22: case 75: case 77: case 112:
      return 4;
    case 23: case 25: case 26: case 111:
      return 2;
    default:
      return 0;
  }
}

// Knows only four formats. A result of 0 means the format is not listed, not that it takes no
// space.
UINT GetFormatBitsPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
      return 16;
    default:
      return 0;
  }
}

// Compressed formats store 4x4 pixel blocks: 8 bytes each for DXT1, and 16 for the others, which
// comes to one byte per pixel. A 256x256 level takes 65536 / 16 * 8 = 32768 bytes in DXT1 and
// 65536 in DXT5.
UINT GetSurfaceLevelSize(D3DFORMAT format, UINT width, UINT height) {
  if (format == D3DFMT_DXT1) return (width * height / 16) * 8;
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
    return width * height;
  return GetFormatBytesPerPixel(format) * width * height;
}

// Adds up all mip levels. A 4x4 texture at 4 bytes per pixel with three levels gives 64 + 16 + 4 =
// 84 bytes. A null texture gives 0, and a level whose description fails is left out.
UINT GetTextureMemorySize(IDirect3DTexture9* texture) {
  if (!texture) return 0;
  UINT total = 0;
  DWORD levels = texture->GetLevelCount();
  for (DWORD i = 0; i < levels; ++i) {
    D3DSURFACE_DESC d;
    if (SUCCEEDED(texture->GetLevelDesc(i, &d))) total += GetSurfaceLevelSize(d.Format, d.Width, d.Height);
  }
  return total;
}

UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* cube) {
  if (!cube) return 0;
  UINT total = 0;
  DWORD levels = cube->GetLevelCount();
  for (DWORD i = 0; i < levels; ++i) {
    D3DSURFACE_DESC d;
    if (SUCCEEDED(cube->GetLevelDesc(i, &d))) total += GetSurfaceLevelSize(d.Format, d.Width, d.Height);
  }
  // The loop measures one face; all six faces have the same size and mip chain.
  return total * 6;
}

UINT GetSurfaceMemorySize(IDirect3DSurface9* surface) {
  if (!surface) return 0;
  D3DSURFACE_DESC d;
  if (FAILED(surface->GetDesc(&d))) return 0;
  return GetSurfaceLevelSize(d.Format, d.Width, d.Height);
}

const char* GetHResultName(HRESULT hr) { return DXGetErrorStringA(hr); }

// ---- Resource record ------------------------------------------------------------------------

namespace {
// Returns a reference to the pointer itself, so callers can replace the record as well as read it.
// The pointer starts as null, and GetInstance creates the record on first use.
CResourceManager*& ResourceRecord() {
  static CResourceManager* record = nullptr;
  return record;
}
struct ResourceRecordCleanup {
  ~ResourceRecordCleanup() {
    delete ResourceRecord();
    // Cleared so that code running later in static destruction sees null instead of a deleted
    // record.
    ResourceRecord() = nullptr;
  }
} g_ResourceRecordCleanup;
}  // namespace

CResourceManager& CResourceManager::GetInstance() {
  if (!ResourceRecord()) ResourceRecord() = new CResourceManager;
  return *ResourceRecord();
}

// Takes ownership: the old record is deleted, and the new one will be deleted later, so it must
// come from new. References obtained earlier from GetInstance become invalid. Null is accepted and
// makes the next GetInstance create a fresh record.
void CResourceManager::SetInstance(CResourceManager* record) {
  // Without this test, passing the current record again would delete it and then store the dead
  // pointer.
  if (record == ResourceRecord()) return;
  delete ResourceRecord();
  ResourceRecord() = record;
}

// May return null, because unlike GetInstance it does not create a record.
CResourceManager* CResourceManager::PeekInstance() { return ResourceRecord(); }

// Adds the texture's size to the running total. The name is ignored and nothing remembers which
// textures were added, so adding one twice counts it twice. Types other than 2D and cube textures
// are logged and not counted.
void CResourceManager::AddTexture(const std::string&, IDirect3DBaseTexture9* texture) {
  if (!texture) return;
  D3DRESOURCETYPE type = texture->GetType();
  if (type == D3DRTYPE_TEXTURE)
    m_TextureBytes += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
  else if (type == D3DRTYPE_CUBETEXTURE)
    m_TextureBytes += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
  else
    LogPrintf(g_Log, "CResourceManager: unknown texture type: %u\n", (unsigned)type);
}
