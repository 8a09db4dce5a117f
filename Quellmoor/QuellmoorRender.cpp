// CQuellmoor3D: the frame's drawing passes with their fog, and the adapters
// that need linear fog.
#include <algorithm>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "HaloManager.h"
#include "Quellmoor.h"
#include "Scene/BillBoard.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/ParticleSystem.h"
#include "Scene/SortedBatch.h"

// Set by SetSamplerStates when the adapter is in the list below. ApplyFog then overrides the tuned
// mode, and RenderScene draws the smoke without fog.
bool g_ForceLinearFog = false;

namespace {

// Fog distances and density are floats, but SetRenderState takes a DWORD, so the bits are copied
// unchanged. A numeric cast would turn 0.5 into 0.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

// The mask wraps instead of clamping: 1.0 gives 255, but 1.5 gives 382, which leaves 126. Tuning
// colours therefore belong in the range 0 to 1.
DWORD ColourByte(float c) { return static_cast<DWORD>(static_cast<int>(c * 255.0f)) & 0xFF; }

const DWORD kLinearFogDeviceIds[] = {0x4242, 0x4353, 0x4964, 0x4965, 0x4966, 0x4967, 0x496E, 0x4C64, 0x4C65, 0x4C66,
                                     0x4C67, 0x4C6E, 0x5148, 0x5149, 0x514A, 0x514B, 0x514C, 0x514D, 0x514E, 0x514F,
                                     0x5154, 0x5155, 0x5168, 0x5169, 0x516A, 0x516B, 0x516C, 0x5833, 0x5834, 0x5835,
                                     0x5838, 0x5941, 0x5960, 0x5961, 0x5964, 0x5C61, 0x5C63, 0x5D44};
// Fails the build when an id is added or dropped without changing the count here.
static_assert(sizeof(kLinearFogDeviceIds) / sizeof(kLinearFogDeviceIds[0]) == 38);

// For objects that stay hidden so that scene->Render() passes over them. They are visible only
// during this call and hidden again on return, ready for the next frame.
void DrawParts(IDirect3DDevice9* device, GeomObject* g) {
  g->SetVisible(true, true);
  for (uint32_t i = 0; i < g->GetPartCount(); ++i) g->RenderPart(device, i);
  g->SetVisible(false, true);
}

}  // namespace

bool IsLinearFogAdapter(DWORD deviceId) {
  // A linear search, so the table need not be sorted.
  return std::find(std::begin(kLinearFogDeviceIds), std::end(kLinearFogDeviceIds), deviceId) !=
         std::end(kLinearFogDeviceIds);
}

// The prefix goes into the middle of each name: "Snow" reads FogSnowDensity, the empty prefix
// FogDensity. FogMode is shared by all passes. With black set, the colour values are not read.
FogParams CQuellmoor3D::MakeFog(const std::string& prefix, bool black) {
  FogParams f;
  f.Color = 0xFF000000;
  if (!black)
    f.Color |= (ColourByte(Tuning("Fog" + prefix + "R")) << 16) | (ColourByte(Tuning("Fog" + prefix + "G")) << 8) |
               ColourByte(Tuning("Fog" + prefix + "B"));
  f.Mode = static_cast<int>(Tuning("FogMode"));
  f.RangeFog = 0;
  f.Density = Tuning("Fog" + prefix + "Density");
  f.Start = Tuning("Fog" + prefix + "LinearStart");
  f.End = Tuning("Fog" + prefix + "LinearEnd");
  return f;
}

void CQuellmoor3D::ApplyFog(const FogParams& fog) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The override takes effect even if the tuned mode is exponential. MakeFog fills start, end and
  // density regardless of mode, so the linear distances are there when needed.
  const int mode = g_ForceLinearFog ? D3DFOG_LINEAR : fog.Mode;
  const DWORD caps = m_d3dCaps.RasterCaps;
  const bool table = (caps & D3DPRASTERCAPS_FOGTABLE) != 0;
  // Table fog is preferred and vertex fog is the fallback. A device with neither keeps its fog
  // states untouched.
  if (!table && !(caps & D3DPRASTERCAPS_FOGVERTEX)) return;
  sm.SetRenderState(D3DRS_FOGENABLE, table ? TRUE : (mode != D3DFOG_NONE ? TRUE : FALSE));
  sm.SetRenderState(D3DRS_FOGCOLOR, fog.Color);
  sm.SetRenderState(table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode));
  if (mode == D3DFOG_LINEAR) {
    sm.SetRenderState(D3DRS_FOGSTART, FloatBits(fog.Start));
    sm.SetRenderState(D3DRS_FOGEND, FloatBits(fog.End));
  } else {
    sm.SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.Density));
  }
  if (!table && fog.RangeFog) sm.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

// Draws from back to front in kind: sky, solid scene, then blended glows and particles. Several
// passes leave fog, blending or depth states changed for the next, so moving one means checking
// the states it relied on.
HRESULT CQuellmoor3D::RenderScene() {
  Scene* scene = m_pMainScene;
  IDirect3DDevice9* device = m_pd3dDevice;
  if (!scene || !device) return S_OK;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // Looked up once; names that are missing stay null and are skipped in each later frame.
  if (!m_bRenderObjectsFound) {
    m_bRenderObjectsFound = true;
    Object* sky = scene->FindObject("Skybox01", 3);
    m_pSkybox = sky && sky->GetType() == 0 ? static_cast<GeomObject*>(sky) : nullptr;
    for (int i = 0; i < 6; ++i) {
      auto it = scene->GetObjects().find("Window_halo0" + std::to_string(i + 1));
      Object* o = it == scene->GetObjects().end() ? nullptr : it->second;
      m_pWindowHalos[i] = o && o->GetType() == 0 ? static_cast<GeomObject*>(o) : nullptr;
    }
  }
  Camera* camera = scene->GetCurrentCamera();

  // 1-5: the sky box with its own depth range and fog.
  device->SetTexture(0, nullptr);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DWORD s = 1; s <= 2; ++s) {
    sm.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  if (camera) {
    camera->Apply(device);
    // Applied after the view transform, where the eye is the origin, so the box shrinks towards
    // the eye without changing its place on screen. A point 5000 units away comes to 5.
    static D3DXMATRIX skyScale = [] {
      D3DXMATRIX m;
      D3DXMatrixScaling(&m, 0.001f, 0.001f, 0.001f);
      return m;
    }();
    D3DXMATRIX projection = *sm.GetTransform(D3DTS_PROJECTION);
    // With these two entries depth is 0 at about 2 units and nears 1 at roughly 149,000. The point
    // at 5 gets (5.00007 - 2.00003) / 5, about 0.6.
    projection._33 = 1.0000134f;
    projection._43 = -2.0000267f;
    const D3DXMATRIX view = *sm.GetTransform(D3DTS_VIEW) * skyScale;
    sm.SetTransform(D3DTS_PROJECTION, &projection);
    sm.SetTransform(D3DTS_VIEW, &view);
  }
  ApplyFog(MakeFog("SkyBox", false));
  if (m_pSkybox) DrawParts(device, m_pSkybox);

  // 6-11: the scene, the fir, the garland lamps.
  sm.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  ApplyFog(MakeFog("", false));
  scene->Render();
  // The fir batch and garland lamps are drawn outside scene->Render(), so the lights are bound
  // again for them.
  if (scene->GetLightList()) scene->GetLightList()->BindToDevice();
  sm.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // Sorting by depth needs a viewpoint, so without a camera the fir is left out.
  if (m_pSortedBatch && camera) m_pSortedBatch->Draw(camera);
  for (GeomObject* lamp : m_GirlandLamps) DrawParts(device, lamp);

  // 12: window glows, additive and without fog.
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // Adds the glow to the picture: a glow of 100 at alpha 0.5 over a pixel of 80 gives 130.
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Fog would mix its colour into the dark parts of the glow, and the additive blend would then
  // show them as a bright patch.
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  for (GeomObject* g : m_pWindowHalos)
    if (g) g->SetVisible(true, true);
  for (GeomObject* g : m_pWindowHalos)
    if (g && g->GetPartCount() > 0) g->RenderPart(device, 0);
  for (GeomObject* g : m_pWindowHalos)
    if (g) g->SetVisible(false, true);
  // Back to ordinary alpha blending, so the additive mode does not carry over into later draws.
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  // 13: halos.
  if (m_pLamps) m_pLamps->Render(camera);
  if (m_pGirlandsHalos) m_pGirlandsHalos->Render(camera);

  // 14-15: smoke and snow advance only while drawn.
  const float dt = static_cast<float>(m_AppTimer.GetDelta());
  if (m_pSmoke) {
    if (g_ForceLinearFog)
      sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
    else
      ApplyFog(MakeFog("Smoke", true));
    m_pSmoke->Update(dt);
    m_pSmoke->Render();
  }
  // Also switches fog back on after the branch that disabled it for the smoke. Being black, it
  // darkens distant flakes instead of tinting them.
  ApplyFog(MakeFog("Snow", true));
  for (ParticleSystem* s : {m_pSnow1, m_pSnow2, m_pSnow3})
    if (s) {
      s->Update(dt);
      s->Render();
    }

  // 16-18: the snowman's billboards and emitters.
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  for (BillBoard* b : m_ExtraBillboards)
    if (b) b->Render(1.0f, camera);
  for (ParticleSystem* p : m_ExtraParticleSystems)
    if (p) {
      p->Update(dt);
      p->Render();
    }
  return S_OK;
}

void CQuellmoor3D::SetSamplerStates() {
  CScreensaverApp::SetSamplerStates();
  // A monitor number beyond the adapter array falls back to the first entry instead of reading
  // past the end.
  const UINT adapter = m_dwCurrentMonitor < kMaxAdapters ? m_dwCurrentMonitor : 0;
  if (IsLinearFogAdapter(m_Adapters[adapter].d3dAdapterIdentifier.DeviceId)) g_ForceLinearFog = true;
}
