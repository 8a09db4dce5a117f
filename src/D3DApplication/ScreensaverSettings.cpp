// CScreensaverApp: the framework's settings (defaults, reading), the sampler
// and render states, the overlay font and the device reset.
#include <cmath>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Utils/Log.h"

namespace {

struct SettingDefault {
  const char* name;
  int value;
};

// Settings missing from this table have no default of their own and read as 0 through
// GetIntSetting. DisableAnisotropicFiltering is one of them, so anisotropic filtering is on unless
// a stored value turns it off.
const SettingDefault kDefaults[] = {
    {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
    {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
};

// Adapters whose linear mip filtering is not used.
const DWORD kPointMipDeviceIds[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// Picks the best filter the device reports, from anisotropic over linear to point. If none is
// reported, it returns current, for which SetSamplerStates passes 0 to mean that the sampler stays
// as it is.
DWORD ChooseFilter(const D3DCAPS9& caps, bool anisotropic, DWORD anisoCap, DWORD linearCap, DWORD pointCap,
                   DWORD current) {
  if (anisotropic && (caps.TextureFilterCaps & anisoCap)) return D3DTEXF_ANISOTROPIC;
  if (caps.TextureFilterCaps & linearCap) return D3DTEXF_LINEAR;
  if (caps.TextureFilterCaps & pointCap) return D3DTEXF_POINT;
  return current;
}

}  // namespace

// Each limit belongs to the smaller class: 1024 uses factors[2], 1025 uses factors[3], and
// anything above 1280 gets 1. The array must hold four values.
float TextSizeFactorForWidth(UINT width, const float factors[4]) {
  if (width <= 640) return factors[0];
  if (width <= 800) return factors[1];
  if (width <= 1024) return factors[2];
  if (width <= 1280) return factors[3];
  return 1.0f;
}

// A missing setting counts as 0, so callers cannot tell it from a stored 0. Other exceptions pass
// through to the caller.
int CScreensaverApp::GetIntSetting(const std::string& name) {
  try {
    return m_Settings.Get(name).GetInt();
  } catch (const Node::KeyNotFound&) {
    return 0;
  }
}

// Const counterpart of GetIntSetting that reads the entry map directly. It checks the type first,
// so a value that is not an integer also gives 0.
int CScreensaverApp::PeekIntSetting(const std::string& name) const {
  if (!m_Settings.Has(name, SettingValue::kInteger)) return 0;
  auto it = m_Settings.m_Entries.find(name);
  return it == m_Settings.m_Entries.end() ? 0 : it->second.GetInt();
}

// Overwrites values that are already present, so stored settings have to be loaded after this
// call, as ReadSettings does.
void CScreensaverApp::DefineSettings() {
  for (const SettingDefault& d : kDefaults) m_Settings.Get(d.name) = SettingValue(d.value);
}

// Puts the defaults in place and loads the registry values over them. A failed load is only logged
// and leaves the defaults valid. This also runs on the reload message, where a listed setting
// without a stored value returns to its default.
HRESULT CScreensaverApp::ReadSettings() {
  LogPrintf(g_Log, "Reading m_Settings\n");
  DefineSettings();
  if (m_Settings.Has("GraphicsQuality", SettingValue::kInteger))
    LogPrintf(g_Log, "Autodetected graphics quality: %i\n", GetIntSetting("GraphicsQuality"));
  if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey()))
    LogPrintf(g_Log, "Warning: Can't load m_Settings!\n");
  return 0;
}

// Applies the filters and fixed render states that the scene starts from. A device reset brings
// Direct3D's own defaults back, so both ResizeDevice and ResetDevice call this afterwards. It also
// refreshes the global mip level counts.
void CScreensaverApp::SetSamplerStates() {
  if (!m_pd3dDevice) return;
  CDeviceStateManager& states = CDeviceStateManager::GetInstance();
  D3DCAPS9 caps{};
  if (FAILED(m_pd3dDevice->GetDeviceCaps(&caps))) return;
  const bool anisotropic = GetIntSetting("DisableAnisotropicFiltering") == 0;
  for (DWORD stage = 0; stage < 8; ++stage) {
    DWORD mag = ChooseFilter(caps, anisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR,
                             D3DPTFILTERCAPS_MAGFPOINT, 0);
    // Zero means the device reported no usable filter, so the current state is kept.
    if (mag) states.SetSamplerState(stage, D3DSAMP_MAGFILTER, mag);
    DWORD min = ChooseFilter(caps, anisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR,
                             D3DPTFILTERCAPS_MINFPOINT, 0);
    if (min) states.SetSamplerState(stage, D3DSAMP_MINFILTER, min);
  }
  if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
    const UINT adapter = m_dwCurrentMonitor < kMaxAdapters ? m_dwCurrentMonitor : 0;
    const DWORD deviceId = m_Adapters[adapter].d3dAdapterIdentifier.DeviceId;
    bool listed = false;
    for (DWORD id : kPointMipDeviceIds) listed = listed || id == deviceId;
    DWORD mip = 0;
    // A listed adapter gets point filtering between mip levels even if it reports linear support.
    // If point is not reported either, the mip filter is left unchanged.
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !listed)
      mip = D3DTEXF_LINEAR;
    else if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
      mip = D3DTEXF_POINT;
    if (mip)
      for (DWORD stage = 0; stage < 8; ++stage) states.SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
  }
  // Keeps normals at unit length after scaling transforms; lighting would otherwise become too
  // bright or too dark.
  states.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  states.SetRenderState(D3DRS_DITHERENABLE, FALSE);
  states.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  states.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  states.SetRenderState(D3DRS_LIGHTING, TRUE);
  states.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  states.SetRenderState(D3DRS_FOGENABLE, FALSE);
  states.SetRenderState(D3DRS_CLIPPING, TRUE);
  states.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With a reference of 0, only pixels whose alpha is exactly 0 are dropped. Being dropped, they
  // do not write depth either and cannot hide what is drawn behind them later.
  states.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states.SetRenderState(D3DRS_ALPHAREF, 0);

  // A missing leaf is created with the value 0.
  const UINT levels = static_cast<UINT>(static_cast<int>(m_Tuning.GetValue("MipMapNumber")));
  g_DiffuseMipLevels = levels;
  g_DiffuseAlphaMipLevels = levels;
  g_LightMapMipLevels = levels;
  g_AlphaMipLevels = levels;
}

float CScreensaverApp::GetTextSizeFactor() { return TextSizeFactorForWidth(m_d3dsdBackBuffer.Width, m_TextSizeFactors); }

// Loads the overlay font and derives the text scale from it. Russian uses an embedded font; for
// other languages a font file takes precedence over the embedded one. The scale has to follow the
// loading, as it depends on the line height.
void CScreensaverApp::LoadInterfaceFont() {
  if (GetLanguage() == "ru") {
    m_InterfaceFont.LoadFromResource("rusfont.fnt");
  } else if (!m_InterfaceFont.LoadFromFile("newfont.fnt")) {
    m_InterfaceFont.LoadFromResource("newfont.fnt");
  }
  const UINT lineHeight = m_InterfaceFont.GetLineHeight();
  if (lineHeight > 0) m_fOverlayTextScale = m_fScreenScaleY * 15.0f / static_cast<float>(lineHeight) * GetTextSizeFactor();
  m_OverlayTextColor = D3DXCOLOR(110.0f / 255, 110.0f / 255, 110.0f / 255, 1.0f);
  m_OverlayText.SetFont(&m_InterfaceFont);
}

void CScreensaverApp::ResizeDevice() {
  if (!m_pd3dDevice) return;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  D3DPRESENT_PARAMETERS* pp = m_pPresentParameters ? m_pPresentParameters : &m_d3dpp;
  // Only a windowed back buffer follows the client area; in full screen the size has to remain
  // that of the chosen display mode.
  if (m_bWindowed) {
    pp->BackBufferWidth = static_cast<UINT>(client.right - client.left);
    pp->BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
  }
  CDeviceStateManager::GetInstance().ResetDevice(pp);
  SetSamplerStates();
}

HRESULT CScreensaverApp::ResetDevice() {
  D3DPRESENT_PARAMETERS* pp = m_pPresentParameters ? m_pPresentParameters : &m_d3dpp;
  // The frame timer resumes only after a successful reset, while the states are set in either
  // case.
  if (CDeviceStateManager::GetInstance().ResetDevice(pp) && m_pFrameTimer) m_pFrameTimer->Resume();
  SetSamplerStates();
  return 0;
}

// Translates the setting's index into a width-to-height ratio. Values outside 0 to 5 keep the
// current aspect.
float CScreensaverApp::GetMonitorAspectRatio() {
  switch (GetIntSetting("MonitorAspectRatio")) {
    case 0:
      return 1.25f;
    case 1:
      return 4.0f / 3.0f;
    case 2:
      return 16.0f / 9.0f;
    case 3:
      return 1.6f;
    // The default choice takes the ratio from the desktop mode, so 1920 by 1080 gives about 1.78.
    // A height of 0 would divide by zero, so the current aspect is returned instead.
    case 4: {
      const UINT adapter = m_dwCurrentMonitor < kMaxAdapters ? m_dwCurrentMonitor : 0;
      const D3DDISPLAYMODE& mode = m_Adapters[adapter].d3ddmDesktop;
      if (mode.Height == 0) return m_fCurrentAspect;
      return static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
    }
    case 5:
      return 7.0f / 3.0f;
    default:
      return m_fCurrentAspect;
  }
}
